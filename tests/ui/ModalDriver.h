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

#include <functional>

inline void WhenModal(const QString& title, std::function<void(QWidget*)> step)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, title, step = std::move(step)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->windowTitle() != title)
            return;
        timer->stop();
        timer->deleteLater();
        QPointer<QWidget> shown(modal);
        step(modal);
        // A step that left its dialog open (a refused OK) would hang the test: fail and close it.
        if (shown && shown->isVisible()) {
            ADD_FAILURE() << title.toStdString() << " is still open after its step";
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
