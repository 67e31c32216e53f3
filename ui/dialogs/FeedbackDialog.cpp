/*
 * Builds the feedback window from top to bottom: two texts that name the feedback address, a
 * feedback group with one send button, a problem group with two check boxes and save and send
 * buttons, and a Done row. Each button passes the dispatcher and the context to the free functions
 * of the diagnostics header, along with the check boxes as they stand at that moment.
 * ShowFeedbackDialog gathers the context from the main frame and runs the dialog modally. Done
 * rejects it, so exec's result carries nothing.
 */
#include "ui/dialogs/FeedbackDialog.h"

#include "platform/Prompts.h"
#include "search/mail/MailDispatcher.h"
#include "ui/frame/MainFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text keeps an address or message shown here from being read as rich-text markup. Word wrap
// lets the long explanations fit the dialog's width.
QLabel* Text(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Object names give each button a stable name to be found by. With autoDefault off, a button does
// not become the default when it takes focus, so Enter does not press it.
QPushButton* Button(const char* name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

// The wait cursor while a report or the diagnostics are being built.
void Busy(bool on)
{
    // Qt stacks override cursors, so every Busy(true) needs a matching Busy(false) or the wait
    // cursor stays up.
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace

// The context is moved in and kept for the dialog's life. Every widget is parented to the dialog
// or one of its group boxes, so Qt deletes them with it.
CFeedbackDialog::CFeedbackDialog(CMailDispatcher& dispatcher, CFeedbackContext context, bool mailReady,
                                 QWidget* parent)
    : QDialog(parent), m_dispatcher(dispatcher), m_context(std::move(context))
{
    setWindowTitle(QStringLiteral("Quillsweep Feedback/Problem Reporting"));
    // Converted once and used in both texts that name the address.
    const QString address = QString::fromStdString(m_context.address);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        Text(QStringLiteral("Tessivane is committed to providing reliable, high-quality products "
                            "that are easy to use.  Please use the options below to send us "
                            "feedback and report problems."),
             this));
    layout->addWidget(
        Text(QStringLiteral("All Quillsweep feedback and problem reports should be sent by email to ") +
                 address + QStringLiteral("."),
             this));

    auto* feedback = new QGroupBox(QStringLiteral("Feedback"), this);
    auto* feedbackLayout = new QVBoxLayout(feedback);
    feedbackLayout->addWidget(
        Text(QStringLiteral("Please send us your suggestions to help make this product better."), feedback));
    QPushButton* sendFeedback = Button("SendFeedback", QStringLiteral("Send Feedback..."), feedback);
    feedbackLayout->addWidget(sendFeedback, 0, Qt::AlignLeft);
    layout->addWidget(feedback);

    auto* problems = new QGroupBox(QStringLiteral("Problem Reporting"), this);
    auto* problemLayout = new QVBoxLayout(problems);
    problemLayout->addWidget(Text(
        QStringLiteral("Select the diagnostic information to include in your problem report.  Send your "
                       "problem report using the Send button, or save the diagnostic information to a file "
                       "and send it to ") +
            address + QStringLiteral(" (for example, if Quillsweep email is not available)."),
        problems));
    m_includeEventLog = new QCheckBox(QStringLiteral("Include Quillsweep eventlog information"), problems);
    m_includeEventLog->setObjectName(QStringLiteral("IncludeEventLog"));
    // Both kinds of diagnostics start checked. Their state is read only when a button is pressed,
    // never stored.
    m_includeEventLog->setChecked(true);
    m_includeSettings = new QCheckBox(QStringLiteral("Include Quillsweep settings"), problems);
    m_includeSettings->setObjectName(QStringLiteral("IncludeSettings"));
    m_includeSettings->setChecked(true);
    problemLayout->addWidget(m_includeEventLog);
    problemLayout->addWidget(m_includeSettings);
    auto* problemButtons = new QHBoxLayout;
    QPushButton* save = Button("SaveDiagnostics", QStringLiteral("Save Diagnostics..."), problems);
    QPushButton* sendReport = Button("SendProblemReport", QStringLiteral("Send Problem Report..."), problems);
    problemButtons->addWidget(save);
    problemButtons->addWidget(sendReport);
    problemButtons->addStretch(1);
    problemLayout->addLayout(problemButtons);
    layout->addWidget(problems);

    auto* doneRow = new QHBoxLayout;
    doneRow->addStretch(1);
    QPushButton* done = Button("Done", QStringLiteral("Done"), this);
    doneRow->addWidget(done);
    layout->addLayout(doneRow);

    // Only the two send buttons depend on mail. Saving to a file stays available, which is the way
    // out the problem text offers when mail cannot be sent.
    sendFeedback->setEnabled(mailReady);
    sendReport->setEnabled(mailReady);
    connect(sendFeedback, &QPushButton::clicked, this, &CFeedbackDialog::OnSendFeedback);
    connect(sendReport, &QPushButton::clicked, this, &CFeedbackDialog::OnSendProblemReport);
    connect(save, &QPushButton::clicked, this, &CFeedbackDialog::OnSaveDiagnostics);
    // Done is the only way out besides closing the window, and both end as rejected.
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
}

void CFeedbackDialog::OnSendFeedback()
{
    SendFeedback(m_dispatcher, m_context);
}

void CFeedbackDialog::OnSendProblemReport()
{
    // Busy is handed over as a callback, so the report code can show the wait cursor around its
    // own work. The case of both boxes being cleared is left to SendProblemReport here, unlike in
    // OnSaveDiagnostics.
    SendProblemReport(m_dispatcher, m_context, m_includeEventLog->isChecked(), m_includeSettings->isChecked(),
                      Busy);
}

void CFeedbackDialog::OnSaveDiagnostics()
{
    const bool eventLog = m_includeEventLog->isChecked();
    const bool settings = m_includeSettings->isChecked();
    // With neither box checked there is nothing to save. The user is told, and focus goes to the
    // first box so one can be picked.
    if (!eventLog && !settings) {
        qs::ShowPrompt("Please select diagnostic information to save", qs::PromptButtons::Ok,
                       qs::PromptIcon::Exclamation);
        m_includeEventLog->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save Quillsweep Diagnostics As"),
                                     QString::fromLatin1(kDiagnosticsFileName), QStringLiteral("*.txt"));
    // An empty path means the file dialog was cancelled. Nothing is written and no cursor is
    // changed.
    if (path.isEmpty())
        return;
    Busy(true);
    SaveDiagnostics(path.toStdString(), m_context, eventLog, settings);
    Busy(false);
}

void ShowFeedbackDialog(CMainFrame& frame)
{
    // The store pointer belongs to the frame's core. The dialog runs modally inside this function,
    // so the frame outlives every use of it.
    CFeedbackContext context;
    context.store = &frame.Core().Store();
    context.address = FeedbackAddress(*context.store);
    context.replyMailClient = frame.Settings().ReplyMailClient;
    context.eventLog = frame.EventLog();
    CMailDispatcher& dispatcher = frame.MailDispatcher();
    // Mail readiness is read once when the dialog opens. The send buttons do not follow later
    // changes while it stays open.
    CFeedbackDialog dialog(dispatcher, std::move(context), dispatcher.IsUserMailReady(), &frame);
    dialog.exec();
}
