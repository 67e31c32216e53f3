/*
 * Edits one news server record in place. CreateControls lays out the name, user and password
 * fields, and OnInitDialog loads them from the request's server. OnKillActive checks the name
 * against the request's set before writing the fields back into the record. Run refuses to open
 * without a server record.
 */
#include "ui/dialogs/NNTPServerDialog.h"

#include "search/mail/Replies.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/news/NNTPNewsServer.h"
#include "ui/forms/FormSheet.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& s)
{
    // Passes the length explicitly, so the whole std::string is converted, embedded NUL bytes
    // included.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string OneLine(const QLineEdit* edit)
{
    // Goes through SingleLineText, the same helper the reply editor uses to keep field text on one
    // line.
    return SingleLineText(edit->text().toUtf8().toStdString());
}

} // namespace

CNNTPServerDialog::CNNTPServerDialog(ServerDialogRequest& request)
    : CFormPage(QString::fromUtf8(request.title)), m_request(request)
{
}

DialogResult CNNTPServerDialog::Run(ServerDialogRequest& request, QWidget* parent)
{
    if (!request.server)
        return DialogResult::Cancel;
    return RunFormDialog(new CNNTPServerDialog(request), parent) ? DialogResult::Ok : DialogResult::Cancel;
}

void CNNTPServerDialog::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* nameLabel = new QLabel(tr("News Server name:"), this);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("ServerName"));
    nameLabel->setBuddy(m_name);
    layout->addWidget(nameLabel);
    layout->addWidget(m_name);

    auto* login = new QGroupBox(tr("News Server Authentication"), this);
    auto* grid = new QGridLayout(login);
    m_user = new QLineEdit(login);
    m_user->setObjectName(QStringLiteral("ServerUsername"));
    m_password = new QLineEdit(login);
    m_password->setObjectName(QStringLiteral("ServerPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* userLabel = new QLabel(tr("User Name:"), login);
    userLabel->setBuddy(m_user);
    auto* passwordLabel = new QLabel(tr("Password:"), login);
    passwordLabel->setBuddy(m_password);
    grid->addWidget(userLabel, 0, 0);
    grid->addWidget(m_user, 0, 1);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(m_password, 1, 1);
    layout->addWidget(login);
    layout->addStretch(1);
    // Tab runs from name to user to password, in their order on screen.
    QWidget::setTabOrder(m_name, m_user);
    QWidget::setTabOrder(m_user, m_password);
}

void CNNTPServerDialog::OnInitDialog()
{
    const CNNTPNewsServer& server = *m_request.server;
    m_name->setText(Q(server.name));
    m_user->setText(Q(server.username));
    m_password->setText(Q(server.password)); // not modified: OK leaves the password as it is
    PostInitFocus(m_name);
}

bool CNNTPServerDialog::OnKillActive()
{
    CNNTPNewsServer& server = *m_request.server;
    CNNTPNewsSearchSet* set = m_request.set;
    std::string name;
    // An empty result means the name is accepted and `name` holds the form to store. The lambda
    // reports whether the set already has a server by that name; with a null set nothing clashes.
    const std::string refusal = CheckServerName(
        m_name->text().toUtf8().toStdString(), server.name,
        [set](const std::string& n) { return set && set->FindServer(n) != nullptr; }, name);
    if (!refusal.empty())
        return Refuse(m_name, refusal);
    server.name = name;
    // The user name is always written, even when empty.
    server.username = OneLine(m_user);
    // Only an edited password replaces the stored one: setText in OnInitDialog leaves isModified
    // false.
    if (m_password->isModified())
        server.password = OneLine(m_password);
    return true;
}
