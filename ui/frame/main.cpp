#include "platform/EndSignals.h"
#include "search/core/DialogRunner.h"
#include "ui/dialogs/FrameDialogRunner.h"
#include "ui/frame/HelpWindow.h"
#include "ui/frame/MessageBoxPrompts.h"
#include "ui/frame/TrowlApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillsweep"));
    QApplication::setOrganizationName(QStringLiteral("Tessivane"));
    // A logout, a service stop or Ctrl+C ends the program as File > Exit does. Taken from here
    // on; the pipe is read in the first event loop, when the application object is there.
    CTrowlApp* trowlApp = nullptr;
    qs::CEndSignals endSignals([&trowlApp](int signalNumber) {
        if (trowlApp)
            trowlApp->EndOnSignal(signalNumber);
    });

    MessageBoxPrompts prompts;
    qs::ScopedPrompts promptRegistration(&prompts);
    // The runner outlives the application object, whose shut-down joins the workers that may ask
    // it for a dialog.
    CFrameDialogRunner dialogs([&trowlApp] { return trowlApp ? trowlApp->MainFrame() : nullptr; });
    ScopedDialogRunner dialogRegistration(&dialogs);

    CHelpWindow help;
    qs::SetHelpService(&help);

    CTrowlApp trowl;
    trowlApp = &trowl;
    int rc = 0;
    if (trowl.InitInstance()) {
        // A signal during the start-up ended the event loops it ran; the main one must not start.
        if (!trowl.EndRequested())
            rc = app.exec();
        trowl.ExitInstance();
    } else {
        rc = trowl.ExitCode();
    }
    qs::SetHelpService(nullptr);
    return rc;
}
