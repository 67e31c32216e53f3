/*
 * Asks for the user name and password a news server wants. The fields start from the request's
 * values made single-line. OK stores the typed values back only when both are non-empty, so a
 * refused OK leaves the request as it came.
 */
#include "ui/dialogs/NNTPAuthDialog.h"

#include "search/mail/Replies.h"
#include "ui/forms/FormSheet.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// The edit's text as UTF-8, made single-line: each check and stored value uses this form.
std::string OneLine(const QString& text)
{
    return SingleLineText(text.toUtf8().toStdString());
}

// Converts with an explicit length, so the whole byte string is read, including any zero byte
// inside it.
QString Q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

CNNTPAuthDialog::CNNTPAuthDialog(NewsLoginRequest& request)
    : CFormPage(QString::fromUtf8(request.title)), m_request(request)
{
}

DialogResult CNNTPAuthDialog::Run(NewsLoginRequest& request, QWidget* parent)
{
    return RunFormDialog(new CNNTPAuthDialog(request), parent) ? DialogResult::Ok : DialogResult::Cancel;
}

void CNNTPAuthDialog::CreateControls()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("user"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* userLabel = new QLabel(tr("User Name:"), this);
    userLabel->setBuddy(m_user);
    auto* passwordLabel = new QLabel(tr("Password:"), this);
    passwordLabel->setBuddy(m_password);
    grid->addWidget(userLabel, 0, 0);
    grid->addWidget(m_user, 0, 1);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(m_password, 1, 1);
    QWidget::setTabOrder(m_user, m_password);
}

void CNNTPAuthDialog::OnInitDialog()
{
    m_user->setText(Q(SingleLineText(m_request.user)));
    m_password->setText(Q(SingleLineText(m_request.password)));
}

// Both values are read and checked before either is stored. The refusal points at the user name
// field even when only the password is empty.
bool CNNTPAuthDialog::OnKillActive()
{
    const std::string user = OneLine(m_user->text());
    const std::string password = OneLine(m_password->text());
    if (user.empty() || password.empty())
        return Refuse(m_user, "You must enter both a user name and password");
    m_request.user = user;
    m_request.password = password;
    return true;
}
