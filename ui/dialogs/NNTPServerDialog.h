#pragma once
// "NNTP News Server Properties": one news server's name (also the host connected to), and the
// user name and password for its authentication, edited in the request's server record.
//
// OK takes the name trimmed of blanks and refuses an empty name, one that is no host name, and
// one that another server has ignoring case (a change of case only is refused too: the lookup
// finds the server itself). The password is shown only as dots and never logged; a password field
// left untouched leaves the record's password as it was, so a stored password that could not be
// read is kept rather than replaced by an empty one.

#include "search/core/DialogRunner.h"
#include "ui/forms/FormPage.h"

class QLineEdit;

class CNNTPServerDialog : public CFormPage
{
    Q_OBJECT
public:
    explicit CNNTPServerDialog(ServerDialogRequest& request);

    // Shows the dialog modally over parent; Ok with the server record changed.
    static DialogResult Run(ServerDialogRequest& request, QWidget* parent);

private:
    void CreateControls() override;
    void OnInitDialog() override;
    bool OnKillActive() override;

    ServerDialogRequest& m_request;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
};
