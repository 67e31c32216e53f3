/*
 * Turns a prompt request into a Qt message box on the UI thread and maps the button pressed back
 * to a prompt answer. Show hands ShowOnUiThread to CallOnUiThread and reads the result through a
 * shared answer preset to SafeDefaultAnswer, so a refused call gives the caller that same default.
 * Before the box shows the text, PromptBoxText joins hand-wrapped prose and BreakLongWords splits
 * overlong words. SetClosing and IsClosing only pass through to the UI closing flag.
 */
#include "ui/frame/MessageBoxPrompts.h"

#include "ui/forms/ScreenFit.h"
#include "ui/frame/UiThreadCall.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>

#include <memory>

QString PromptBoxText(const std::string& text)
{
    // The shortest line taken for hand-wrapped prose; a list's items are shorter, or one word.
    constexpr qsizetype kProseLine = 40;
    // Line ends are made a single '\n' first, so the character checked before a break is the
    // line's last character and not a '\r'.
    QString shown = QString::fromUtf8(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    qsizetype lineStart = 0;
    // A break that is the text's last character ends the loop, so shown[at + 1] is always in
    // range.
    for (qsizetype at = shown.indexOf(QLatin1Char('\n')); at >= 0 && at + 1 < shown.size();
         lineStart = at + 1, at = shown.indexOf(QLatin1Char('\n'), at + 1)) {
        const QStringView line = QStringView(shown).mid(lineStart, at - lineStart);
        // Example: "Delete the search and all results," is 34 characters and keeps its break; a
        // one-word line such as a group name keeps it whatever its length.
        if (line.size() < kProseLine || !line.contains(QLatin1Char(' ')))
            continue;
        const QChar before = line.back();
        // One character replaces one, so the length and every later index stay valid while the
        // loop goes on. A capital after the break marks a new sentence or item, and the break
        // stays.
        if ((before.isLetterOrNumber() || before == QLatin1Char(',')) && shown[at + 1].isLower())
            shown[at] = QLatin1Char(' ');
    }
    return shown;
}

namespace {

qs::PromptAnswer ShowOnUiThread(const qs::PromptRequest& request)
{
    // The box is parented to an open modal dialog when there is one, so it comes up above that
    // dialog and not behind it.
    QMessageBox box(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                      : QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(request.caption));
    // A word wider than a third of the screen (a long server or search name) gets places to
    // break: a box cuts a word that it cannot wrap.
    box.setText(
        BreakLongWords(PromptBoxText(request.text), QFontMetrics(box.font()), ScreenRoom(box).width() / 3));
    switch (request.icon) {
    case qs::PromptIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case qs::PromptIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case qs::PromptIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case qs::PromptIcon::Stop:
        box.setIcon(QMessageBox::Critical);
        break;
    case qs::PromptIcon::None:
        break;
    }
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
    switch (request.buttons) {
    case qs::PromptButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case qs::PromptButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case qs::PromptButtons::YesNo:
        // A question that removes something defaults to No.
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Only the icon decides here: YesNo with the Question icon defaults to No, and with any
        // other icon to Yes.
        defaultButton = request.icon == qs::PromptIcon::Question ? QMessageBox::No : QMessageBox::Yes;
        break;
    case qs::PromptButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        defaultButton = QMessageBox::Yes;
        break;
    case qs::PromptButtons::RetryCancel:
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        defaultButton = QMessageBox::Retry;
        break;
    }
    box.setDefaultButton(defaultButton);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return qs::PromptAnswer::Ok;
    case QMessageBox::Yes:
        return qs::PromptAnswer::Yes;
    case QMessageBox::No:
        return qs::PromptAnswer::No;
    case QMessageBox::Retry:
        return qs::PromptAnswer::Retry;
    default:
        // Cancel and any other result map to the safe default for the request's buttons; no
        // separate Cancel answer is returned.
        return qs::SafeDefaultAnswer(request.buttons);
    }
}

} // namespace

void MessageBoxPrompts::SetClosing(bool closing)
{
    SetUiClosing(closing);
}

bool MessageBoxPrompts::IsClosing()
{
    return IsUiClosing();
}

qs::PromptAnswer MessageBoxPrompts::Show(const qs::PromptRequest& request)
{
    // The preset value is what the caller gets if the lambda never runs.
    auto answer = std::make_shared<qs::PromptAnswer>(qs::SafeDefaultAnswer(request.buttons));
    // The lambda captures the shared pointer and a copy of the request, so the answer stays alive
    // for as long as the lambda holds it.
    if (!CallOnUiThread([answer, request] { *answer = ShowOnUiThread(request); }))
        return qs::SafeDefaultAnswer(request.buttons);
    return *answer;
}
