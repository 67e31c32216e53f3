#pragma once
// Options > General: the connection limit, AutoSearch at start-up and its retry, and event
// logging (level and size), with a button that clears the event log at once. Edits a copy of the
// general settings; the frame applies the event log's level and size after OK.

#include "ui/forms/FormPage.h"

#include <functional>

struct GeneralSettings;
class CMainFrame;
class QCheckBox;
class QLineEdit;

class CGeneralPrefsDialog : public CFormPage
{
    Q_OBJECT
public:
    // `clearEventLog` empties the event log and refreshes its list; it runs at once, whatever
    // the dialog's end.
    CGeneralPrefsDialog(GeneralSettings& settings, std::function<void()> clearEventLog);

    // Runs the dialog on `settings` over `frame`; true on OK.
    static bool Run(CMainFrame& frame, GeneralSettings& settings);

protected:
    void CreateControls() override;
    void OnInitDialog() override;
    void OnOK() override;

private:
    GeneralSettings& m_settings;
    std::function<void()> m_clearEventLog;
    int m_notedConnections = 0; // MaxConnections when the dialog opened
    QCheckBox* m_retry = nullptr;
    QLineEdit* m_retryPeriod = nullptr;
};
