/*
 * Base page for reply editors: three single-line header fields above a body editor, with the host
 * sheet's OK button renamed to the form's send text. Subclasses fill the fields in FillFields and
 * post in OnSend, which OnKillActive calls unless an exchange is running. StartExchange disables
 * the controls and runs the work on the owned CExchangeWorker. When the worker reports, it
 * re-enables them, notifies the event log and passes the outcome to the subclass's callback, which
 * uses ShowFailure or Finish. Body text leaves through ReplyBodyText with the page's wrap setting
 * and width.
 */
#include "ui/dialogs/ReplyEditorPage.h"

#include "platform/Prompts.h"
#include "search/core/CoreServices.h"
#include "search/mail/Replies.h"
#include "search/settings/GeneralSettings.h"
#include "ui/dialogs/ExchangeWorker.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlView.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

QString Q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string WithoutLineBreaks(const QString& text)
{
    return SingleLineText(text.toUtf8().toStdString());
}

} // namespace

CReplyEditorPage::CReplyEditorPage(const Form& form, bool wrap, int wrapWidth, CMainFrame* frame)
    : CFormPage(form.caption, form.helpTopic), m_form(form), m_wrap(wrap), m_wrapWidth(wrapWidth),
      m_frame(frame), m_worker(std::make_unique<CExchangeWorker>())
{
}

// Defaulted here, where ExchangeWorker.h is included, so the unique_ptr's deleter sees the
// complete CExchangeWorker.
CReplyEditorPage::~CReplyEditorPage() = default;

bool CReplyEditorPage::IsBusy() const
{
    return m_worker->IsBusy();
}

void CReplyEditorPage::CreateControls()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    m_first = new QLineEdit(this);
    m_first->setObjectName(QString::fromLatin1(m_form.firstName));
    m_cc = new QLineEdit(this);
    m_cc->setObjectName(QStringLiteral("cc"));
    m_subject = new QLineEdit(this);
    m_subject->setObjectName(QStringLiteral("subject"));
    // The first row's label comes from the form (for news, "Newsgroups:"); the CC and Subject rows
    // are the same on every form.
    const std::pair<QString, QLineEdit*> rows[] = {
        {m_form.firstLabel, m_first}, {tr("CC:"), m_cc}, {tr("Subject:"), m_subject}};
    int row = 0;
    for (const auto& [label, field] : rows) {
        auto* text = new QLabel(label, this);
        text->setBuddy(field);
        grid->addWidget(text, row, 0);
        grid->addWidget(field, row, 1);
        // Pasted text keeps to one line as well.
        connect(field, &QLineEdit::textChanged, field, [field](const QString& t) {
            // setText runs only when a CR or LF is present, and the flattened text has none, so
            // the textChanged it raises does not loop.
            if (t.contains(QLatin1Char('\r')) || t.contains(QLatin1Char('\n')))
                SetFieldText(field, WithoutLineBreaks(t));
        });
        ++row;
    }
    m_body = new QPlainTextEdit(this);
    m_body->setObjectName(QStringLiteral("body"));
    m_body->setAccessibleName(tr("Body")); // no label shows above it
    m_body->setTabChangesFocus(true); // as in a dialog: Tab moves on, the text takes no tabs
    // Wrapping: long lines wrap on screen as they will be wrapped when sent; otherwise they
    // scroll sideways.
    m_body->setLineWrapMode(m_wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_body->setHorizontalScrollBarPolicy(m_wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    // The filter moves the cursor to the start whenever the body gains focus.
    m_body->installEventFilter(this);
    grid->addWidget(m_body, row, 0, 1, 2);
    grid->setRowStretch(row, 1);

    // The host's OK button sends. No button is the default: Enter in a field does nothing.
    CFormSheet* sheet = Sheet();
    QPushButton* send = sheet->Button("ok");
    send->setText(m_form.sendText);
    send->setObjectName(QString::fromLatin1(m_form.sendName));
    // Clears default and auto-default on every sheet button, so Enter in a field presses none of
    // them.
    for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
        button->setDefault(false);
        button->setAutoDefault(false);
    }
    // The body first, then the fields and the buttons in reading order.
    QWidget::setTabOrder(m_body, m_first);
    QWidget::setTabOrder(m_first, m_cc);
    QWidget::setTabOrder(m_cc, m_subject);
    QWidget::setTabOrder(m_subject, send);
    // Cancel and help join the tab chain only when the sheet has them, and help is looked up only
    // after cancel is found.
    if (QPushButton* cancel = sheet->Button("cancel")) {
        QWidget::setTabOrder(send, cancel);
        if (QPushButton* help = sheet->Button("help"))
            QWidget::setTabOrder(cancel, help);
    }
    sheet->resize(560, 440);
}

void CReplyEditorPage::OnInitDialog()
{
    if (m_frame && m_frame->ArticleView()) {
        QFont font;
        // Without a frame or article view, or when CreateArticleFont fails, the body keeps its
        // default font; FixedFont is passed as a flag.
        if (m_frame->ArticleView()->CreateArticleFont(m_frame->Settings().FixedFont != 0, font))
            m_body->setFont(font);
    }
    // The fields are filled after the font is set.
    FillFields();
}

bool CReplyEditorPage::OnKillActive()
{
    // While an exchange runs, OK does nothing and the page stays open.
    if (IsBusy())
        return false;
    // OnSend's result decides whether the page closes now; the news dialog returns false and
    // closes later through Finish.
    return OnSend();
}

bool CReplyEditorPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_body && event->type() == QEvent::FocusIn) {
        // Each focus-in moves the cursor to the top, so the text shows from its start, not from
        // where the cursor was left.
        m_body->moveCursor(QTextCursor::Start);
        m_body->ensureCursorVisible();
    }
    return CFormPage::eventFilter(watched, event);
}

std::string CReplyEditorPage::FieldText(const QLineEdit* field)
{
    return WithoutLineBreaks(field->text());
}

void CReplyEditorPage::SetFieldText(QLineEdit* field, const std::string& text)
{
    // Flattened before display, so a stored header with line breaks shows on one line.
    field->setText(Q(SingleLineText(text)));
}

std::string CReplyEditorPage::BodyText() const
{
    return ReplyBodyText(m_body->toPlainText().toUtf8().toStdString(), m_wrap, m_wrapWidth);
}

void CReplyEditorPage::SetBody(const std::string& text)
{
    // An empty text leaves the editor as it is instead of clearing it.
    if (!text.empty())
        m_body->setPlainText(Q(text));
}

QPushButton* CReplyEditorPage::SendButton() const
{
    // Finds the button by the form's send name, set in CreateControls; null when the page has no
    // sheet.
    return Sheet() ? Sheet()->Button(m_form.sendName) : nullptr;
}

void CReplyEditorPage::SetBusy(bool busy)
{
    for (QWidget* w :
         {static_cast<QWidget*>(m_first), static_cast<QWidget*>(m_cc), static_cast<QWidget*>(m_subject)})
        w->setEnabled(!busy);
    // Read-only rather than disabled, so the body can still be scrolled and selected while busy.
    m_body->setReadOnly(busy);
    if (QPushButton* send = SendButton())
        send->setEnabled(!busy);
    if (Sheet()) {
        if (busy)
            Sheet()->setCursor(Qt::BusyCursor);
        else
            Sheet()->unsetCursor();
    }
}

void CReplyEditorPage::StartExchange(std::function<ExchangeOutcome(CExchangeAbort&)> work,
                                     std::function<void(const ExchangeOutcome&)> done)
{
    SetBusy(true);
    m_worker->Start(std::move(work), [this, done = std::move(done)](ExchangeOutcome outcome) {
        // Busy is cleared before `done`, so the callback can show prompts or close the sheet with
        // the controls already enabled.
        SetBusy(false);
        // Without core services, the event log notice is skipped.
        if (ICoreServices* services = CoreServices())
            services->NotifyEventLogChanged();
        done(outcome);
    });
}

void CReplyEditorPage::ShowFailure(const std::string& text)
{
    // An empty failure text shows no prompt.
    if (!text.empty())
        qs::ShowPrompt(text, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
}

void CReplyEditorPage::Finish(const std::vector<std::string>& messages)
{
    // Each message gets its own prompt, in order, before the sheet closes with Ok.
    for (const std::string& text : messages)
        qs::ShowPrompt(text, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
    if (Sheet())
        Sheet()->End(DialogResult::Ok);
}
