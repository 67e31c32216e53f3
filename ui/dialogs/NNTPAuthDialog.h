#pragma once
// "NNTP News Authentication": the user name and password a news server asked for while a
// follow-up was posted. Both must be given. The password is shown only as dots, and neither
// field can hold a line break. On OK the request holds the typed values.

#include "search/core/DialogRunner.h"
#include "ui/forms/FormPage.h"

class QLineEdit;

class CNNTPAuthDialog : public CFormPage
{
    Q_OBJECT
public:
    explicit CNNTPAuthDialog(NewsLoginRequest& request);

    // Shows the dialog modally; Ok with the request's user and password set.
    static DialogResult Run(NewsLoginRequest& request, QWidget* parent);

private:
    void CreateControls() override;
    void OnInitDialog() override;
    bool OnKillActive() override;

    NewsLoginRequest& m_request;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
};
