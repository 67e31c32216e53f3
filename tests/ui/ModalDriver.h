#pragma once
// Plays the user's part in a modal dialog: the step runs on the UI thread, inside the dialog's
// own event loop, as soon as a modal window with that title is the active one. Arm it before the
// click or command that opens the dialog; the step must end the dialog (one it leaves open fails
// the test and is cancelled).

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace modal_driver {

// The steps armed and not yet run. A step holds what its test gave it (often the test's own
// locals), so it runs only while that test does: a fatal failure, which returns from the test
// body, or the test's end drops every step still armed. A dropped step's dialog, should it still
// come up before its test has ended, is closed unseen so that nothing waits for a user; once the
// test has ended, the step is over, and a dialog of that title is another test's.
struct Armed
{
    QString title;
    std::function<void(QWidget*)> step;
    bool over = false;
};

// Guards the list and the steps in it: a failure may be reported from any thread.
inline std::mutex& ArmedLock()
{
    static std::mutex lock;
    return lock;
}

inline std::vector<std::shared_ptr<Armed>>& ArmedSteps()
{
    static std::vector<std::shared_ptr<Armed>> armed;
    return armed;
}

class DropWithTheTest : public ::testing::EmptyTestEventListener
{
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (result.fatally_failed())
            Drop(false);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { Drop(true); }
    static void Drop(bool testEnded)
    {
        const std::lock_guard<std::mutex> hold(ArmedLock());
        for (const auto& armed : ArmedSteps()) {
            armed->step = nullptr;
            armed->over = testEnded;
        }
        if (testEnded)
            ArmedSteps().clear();
    }
};

} // namespace modal_driver

inline void WhenModal(const QString& title, std::function<void(QWidget*)> step)
{
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new modal_driver::DropWithTheTest);
        return true;
    }();
    (void)listening;
    auto armed = std::make_shared<modal_driver::Armed>(modal_driver::Armed{title, std::move(step)});
    {
        const std::lock_guard<std::mutex> hold(modal_driver::ArmedLock());
        modal_driver::ArmedSteps().push_back(armed);
    }
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, armed] {
        if (const std::lock_guard<std::mutex> hold(modal_driver::ArmedLock()); armed->over) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->windowTitle() != armed->title)
            return;
        timer->stop();
        timer->deleteLater();
        std::function<void(QWidget*)> step;
        {
            const std::lock_guard<std::mutex> hold(modal_driver::ArmedLock());
            auto& steps = modal_driver::ArmedSteps();
            steps.erase(std::remove(steps.begin(), steps.end(), armed), steps.end());
            step = std::move(armed->step);
            armed->step = nullptr;
        }
        QPointer<QWidget> shown(modal);
        if (!step) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        step(modal);
        // A step that left its dialog open (a refused OK) would hang the test: fail and close it.
        if (shown && shown->isVisible()) {
            ADD_FAILURE() << armed->title.toStdString() << " is still open after its step";
            if (auto* dialog = qobject_cast<QDialog*>(shown.data()))
                dialog->reject();
        }
    });
    timer->start();
}

// Runs `open`, which shows a modal dialog and returns when it ended; `step` gets the first modal
// dialog shown above those open before, which is closed after it if still open, so that nothing
// waits for a user. Returns whether one showed.
inline bool WithNextModal(const std::function<void()>& open, const std::function<void(QDialog*)>& step)
{
    QWidget* below = QApplication::activeModalWidget();
    bool seen = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || modal == below)
            return;
        timer.stop();
        seen = true;
        QPointer<QDialog> shown(modal);
        step(modal);
        if (shown && shown->isVisible())
            shown->reject();
    });
    timer.start();
    open();
    return seen;
}

// Chooses `path` in a file dialog shown by WhenModal, as if typed in its file name field and
// confirmed. The field is filled directly: QFileDialog::selectFile leaves a field that has the
// keyboard as it is, and whether the dialog has it yet when the step runs is a matter of timing.
inline void ChooseFile(QWidget* dialog, const QString& path)
{
    auto* files = qobject_cast<QFileDialog*>(dialog);
    auto* name = files ? files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!name) {
        ADD_FAILURE() << dialog->windowTitle().toStdString()
                      << " is not a file dialog with a file name field";
        static_cast<QDialog*>(dialog)->reject();
        return;
    }
    name->setText(path);
    EXPECT_EQ(files->selectedFiles(), QStringList{path});
    static_cast<QDialog*>(files)->accept();
}
