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

    MessageBoxPrompts prompts;
    qs::ScopedPrompts promptRegistration(&prompts);
    // The runner outlives the application object, whose shut-down joins the workers that may ask
    // it for a dialog.
    CTrowlApp* trowlApp = nullptr;
    CFrameDialogRunner dialogs([&trowlApp] { return trowlApp ? trowlApp->MainFrame() : nullptr; });
    ScopedDialogRunner dialogRegistration(&dialogs);

    CHelpWindow help;
    qs::SetHelpService(&help);

    CTrowlApp trowl;
    trowlApp = &trowl;
    int rc = trowl.InitInstance() ? app.exec() : trowl.ExitCode();
    qs::SetHelpService(nullptr);
    return rc;
}
