#pragma once
// Server > Properties while the web searches are shown: the query URL of the web search server
// that every web search and Test Search asks ("AltaVistaQueryURL"), with example servers and a
// Default button. Edits a copy of the general settings; the URL is taken as NormaliseQueryUrl
// (search/web/QueryUrl.h) makes it, and is in force from the next request on.

#include "ui/forms/FormPage.h"

struct GeneralSettings;
class CMainFrame;
class QLineEdit;

class CAVEngineDialog : public CFormPage
{
    Q_OBJECT
public:
    explicit CAVEngineDialog(GeneralSettings& settings);

    // Runs the dialog on `settings` over `parent`; true on OK.
    static bool Run(GeneralSettings& settings, QWidget* parent);

protected:
    void CreateControls() override;
    bool OnKillActive() override;

private:
    GeneralSettings& m_settings;
    QLineEdit* m_url = nullptr;
};
