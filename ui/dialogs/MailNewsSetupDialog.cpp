/*
 * Builds the Mail and News Setup page on a copy of the settings: identity fields, the two servers,
 * three radio questions that pick the notification, reply and news clients, and the reply options.
 * Every control is bound by settings name through the form binder. The mail address and the SMTP
 * server also get text checks, and the server check reads the radios as they stand on the page.
 * UpdateControls greys edits whose check box is off and shows a warning while an unavailable
 * composer stays chosen; it runs at opening and on each related toggle. OnKillActive refuses a
 * zero wrap width before the binder's own checks.
 */
#include "ui/dialogs/MailNewsSetupDialog.h"

#include "search/mail/MailDispatcher.h"
#include "search/mail/Replies.h"
#include "search/settings/GeneralSettings.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/MainFrame.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Used by OnKillActive, which refuses a zero width even when wrapping is off.
const char* const kWidthZero = "Reply long line wrapping maximum line length must be greater than 0";

} // namespace

CMailNewsSetupDialog::CMailNewsSetupDialog(GeneralSettings& settings)
    : CFormPage(QStringLiteral("Mail and News Setup"), kHelpTopic), m_settings(settings)
{
}

bool CMailNewsSetupDialog::Run(CMainFrame& frame, GeneralSettings& settings)
{
    return RunFormDialog(new CMailNewsSetupDialog(settings), &frame);
}

void CMailNewsSetupDialog::CreateControls()
{
    // The settings table and copy are set before any binding below names a value in them.
    Binder().Use(GeneralSettingsValues(), m_settings);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // A labelled edit a row; returned with the value it binds.
    auto edit = [](QWidget* parent, QGridLayout* grid, const QString& label, const char* valueName) {
        auto* field = new QLineEdit(parent);
        auto* text = new QLabel(label, parent);
        text->setBuddy(field);
        // Each call appends below the rows already used, so rows follow the order of the calls.
        const int row = grid->rowCount();
        grid->addWidget(text, row, 0);
        grid->addWidget(field, row, 1);
        // Binding is put off until every widget exists, so fields can be bound in the order OK
        // checks them rather than the order they were made.
        return std::pair{field, valueName};
    };
    auto* identity = new QGridLayout;
    // The array order is both the on-screen order and the order in which these fields are bound.
    const std::pair<QLineEdit*, const char*> identityFields[] = {
        edit(this, identity, tr("Your Name:"), "UserName"),
        edit(this, identity, tr("Your Internet Mail Address:"), "MailAddress"),
        edit(this, identity, tr("Your Reply-To Mail Address:"), "ReplyToAddress"),
        edit(this, identity, tr("Your Organization/Company:"), "Organization"),
        edit(this, identity, tr("Signature File:"), "SigFile"),
    };
    layout->addLayout(identity);

    auto* servers = new QGroupBox(tr("Servers"), this);
    auto* serverGrid = new QGridLayout(servers);
    const std::pair<QLineEdit*, const char*> serverFields[] = {
        edit(servers, serverGrid, tr("Internet mail (SMTP) server:"), "SmtpServer"),
        edit(servers, serverGrid, tr("News (NNTP) server:"), "NntpServer"),
    };
    layout->addWidget(servers);

    // Each question is a button group of its own: a choice clears only its own question's radios.
    auto radios = [this](QWidget* box, QVBoxLayout* column, const QString& question,
                         std::vector<std::pair<QString, int64_t>> choices) {
        column->addWidget(new QLabel(question, box));
        // Parented to the box, so it is deleted with it.
        auto* group = new QButtonGroup(box);
        std::vector<std::pair<QAbstractButton*, int64_t>> buttons;
        for (const auto& [text, value] : choices) {
            auto* radio = new QRadioButton(text, box);
            group->addButton(radio);
            column->addWidget(radio);
            // Each button keeps the number that the setting stores for its choice.
            buttons.emplace_back(radio, value);
        }
        return buttons;
    };
    auto* notifyBox = new QGroupBox(tr("Mail Notification"), this);
    auto* notifyColumn = new QVBoxLayout(notifyBox);
    const auto notify =
        radios(notifyBox, notifyColumn, tr("Choose a mail client for notification of new search hits:"),
               {{tr("MAPI mail client"), 0}, {tr("Built-in Internet mail (SMTP) client"), 1}});
    layout->addWidget(notifyBox);

    auto* replyBox = new QGroupBox(tr("Mail and News Reply"), this);
    auto* replyColumn = new QVBoxLayout(replyBox);
    const auto reply =
        radios(replyBox, replyColumn, tr("Choose a mail client for sending Internet mail replies:"),
               {{tr("MAPI mail client"), 0},
                {tr("Built-in Internet mail (SMTP) client"), 1},
                {tr("Browser mail client"), 2}});
    const auto news =
        radios(replyBox, replyColumn, tr("Choose a news client for sending Internet news replies:"),
               {{tr("Built-in Internet news (NNTP) client"), 0}, {tr("Browser news client"), 1}});
    auto* noArchive = new QCheckBox(
        tr("Prevent indexing of your news replies by search engines ( X-No-Archive )"), replyBox);
    replyColumn->addWidget(noArchive);
    auto* wrapRow = new QHBoxLayout;
    auto* wrap = new QCheckBox(tr("Wrap long lines in reply to a maximum of"), replyBox);
    m_width = new QLineEdit(replyBox);
    // Five digits wide plus 12 pixels of frame and margin.
    m_width->setMaximumWidth(m_width->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    wrapRow->addWidget(wrap);
    wrapRow->addWidget(m_width);
    wrapRow->addWidget(FieldLabel(tr("characters in length"), m_width));
    wrapRow->addStretch(1);
    replyColumn->addLayout(wrapRow);
    auto* quote = new QCheckBox(tr("Quote original message in reply"), replyBox);
    replyColumn->addWidget(quote);
    auto* copyRow = new QHBoxLayout;
    auto* copy = new QCheckBox(tr("Send copy (Bcc) of reply by e-mail to:"), replyBox);
    m_bcc = new QLineEdit(replyBox);
    // No label is a buddy of this edit, so screen readers get the check box's text instead.
    m_bcc->setAccessibleName(copy->text()); // the check box before it names it
    copyRow->addWidget(copy);
    copyRow->addWidget(m_bcc, 1);
    replyColumn->addLayout(copyRow);
    layout->addWidget(replyBox);

    // Whether it shows is decided by UpdateControls.
    m_composerWarning = new QLabel(tr("MAPI mail client is unavailable"), this);
    m_composerWarning->setObjectName(QStringLiteral("composerWarning"));
    layout->addWidget(m_composerWarning);

    // Bound in the order OK checks them: the width, the mail address, the SMTP server.
    Binder().Bind(m_width, "WrapReplyWidth").Label("Reply long line wrapping maximum line length");
    for (const auto& [field, name] : identityFields) {
        CFieldBinding& b = Binder().Bind(field, name);
        if (std::string_view(name) == "MailAddress")
            b.CheckText([](const std::string& text) {
                return text.empty() ? std::string("Please enter your Internet mail address") : std::string();
            });
    }
    for (const auto& [field, name] : serverFields) {
        CFieldBinding& b = Binder().Bind(field, name);
        if (std::string_view(name) == "SmtpServer")
            b.CheckText([this](const std::string& text) {
                // The radios are read as they stand on the page, not from the stored settings.
                // Switching clients therefore changes whether the server is required within the
                // same OK.
                const bool needed = NeedsSmtpServer(static_cast<int>(Chosen("NotifyMailClient")),
                                                    static_cast<int>(Chosen("ReplyMailClient")),
                                                    static_cast<int>(Chosen("ReplyNewsClient")));
                return text.empty() && needed
                           ? std::string("Please enter your Internet mail (SMTP) server name/IP address")
                           : std::string();
            });
    }
    Binder().BindRadios("NotifyMailClient", notify, notify[1].first);
    Binder().BindRadios("ReplyMailClient", reply, reply[1].first);
    Binder().BindRadios("ReplyNewsClient", news, news[0].first);
    Binder().Bind(noArchive, "XNoArchive");
    Binder().Bind(wrap, "WrapReply");
    Binder().Bind(quote, "QuoteReply");
    Binder().Bind(copy, "CcReply");
    Binder().Bind(m_bcc, "BccAddress");

    // The composer is choice 0 of the notification and reply questions, and the browser is choice
    // 1 of the news question, as in the lists above.
    m_notifyComposer = notify[0].first;
    m_replyComposer = reply[0].first;
    m_newsBrowser = news[1].first;
    m_noArchive = noArchive;
    m_wrap = wrap;
    m_copy = copy;

    // Tab order is the reading order: the widgets were made in it; the edits beside a check box
    // come right after it.
    QWidget::setTabOrder(wrap, m_width);
    QWidget::setTabOrder(m_width, quote);
    // Puts the Bcc edit right after its check box in the tab order.
    QWidget::setTabOrder(copy, m_bcc);

    // These connections come after binding and do not cover the loaded state, which is why
    // OnInitDialog calls UpdateControls itself.
    for (QAbstractButton* b : {m_newsBrowser, m_wrap, m_copy, m_notifyComposer, m_replyComposer})
        connect(b, &QAbstractButton::toggled, this, &CMailNewsSetupDialog::UpdateControls);
    for (const auto& group : {notify, reply})
        for (const auto& [button, value] : group)
            connect(button, &QAbstractButton::toggled, this, &CMailNewsSetupDialog::UpdateControls);
}

void CMailNewsSetupDialog::OnInitDialog()
{
    // Without a composer its radios are grey; a stored choice of it stays checked (and warned of).
    const bool composer = IsMapiAvailable();
    m_notifyComposer->setEnabled(composer);
    m_replyComposer->setEnabled(composer);
    UpdateControls();
}

void CMailNewsSetupDialog::UpdateControls()
{
    // The check marks stay when their boxes are grey, and are saved as they are.
    m_noArchive->setEnabled(!m_newsBrowser->isChecked());
    m_width->setEnabled(m_wrap->isChecked());
    m_bcc->setEnabled(m_copy->isChecked());
    // Say the composer is grey but checked for notification: the warning shows. Picking the
    // built-in client unchecks it and hides the warning.
    const bool unavailableChoice = (!m_notifyComposer->isEnabled() && m_notifyComposer->isChecked()) ||
                                   (!m_replyComposer->isEnabled() && m_replyComposer->isChecked());
    m_composerWarning->setVisible(unavailableChoice);
}

int64_t CMailNewsSetupDialog::Chosen(const char* valueName)
{
    // For a radio question the result is the checked button's value. With Browser chosen for
    // replies it is 2, and an unknown name gives 0.
    const CFieldBinding* b = Binder().Binding(valueName);
    return b ? b->NumberInField() : 0;
}

bool CMailNewsSetupDialog::OnKillActive()
{
    // Also when wrapping is off: the width is kept for when it is switched on.
    if (m_width->text().toLongLong() == 0)
        return Refuse(m_width, kWidthZero);
    // Then the binder's checks run, in the order the fields were bound.
    return CFormPage::OnKillActive();
}
