#include "ui/frame/MessageBoxPrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

std::atomic<bool> g_closing{false};

// A worker's question on its way to the UI thread; shared, so a late answer finds it alive.
struct PendingPrompt
{
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    qs::PromptAnswer answer = qs::PromptAnswer::Cancel;
};

qs::PromptAnswer ShowOnUiThread(const qs::PromptRequest& request)
{
    QMessageBox box(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                      : QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdString(request.caption));
    box.setText(QString::fromUtf8(request.text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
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
        return qs::SafeDefaultAnswer(request.buttons);
    }
}

} // namespace

void MessageBoxPrompts::SetClosing(bool closing)
{
    g_closing.store(closing);
}

bool MessageBoxPrompts::IsClosing()
{
    return g_closing.load();
}

qs::PromptAnswer MessageBoxPrompts::Show(const qs::PromptRequest& request)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return qs::SafeDefaultAnswer(request.buttons);
    if (QThread::currentThread() == app->thread())
        return ShowOnUiThread(request);

    auto pending = std::make_shared<PendingPrompt>();
    pending->answer = qs::SafeDefaultAnswer(request.buttons);
    QMetaObject::invokeMethod(
        app,
        [pending, request] {
            qs::PromptAnswer answer = g_closing.load() ? pending->answer : ShowOnUiThread(request);
            std::lock_guard lock(pending->mutex);
            pending->answer = answer;
            pending->answered = true;
            pending->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(pending->mutex);
    while (!pending->answered) {
        if (g_closing.load())
            return qs::SafeDefaultAnswer(request.buttons);
        pending->done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return pending->answer;
}
