/*
 * Sets the application names and registers message-box prompts, a placeholder sheet runner and the
 * help window as services. It runs the event loop only when CTrowlApp::InitInstance succeeds, and
 * otherwise returns the app's exit code; the help service is cleared on both paths.
 */
#include "search/SheetRunner.h"
#include "ui/HelpWindow.h"
#include "ui/MessageBoxPrompts.h"
#include "ui/PlaceholderSheetRunner.h"
#include "ui/TrowlApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillsweep"));
    QApplication::setOrganizationName(QStringLiteral("Tessivane"));

    MessageBoxPrompts prompts;
    qs::ScopedPrompts promptRegistration(&prompts);
    PlaceholderSheetRunner sheets;
    ScopedSheetRunner sheetRegistration(&sheets);

    CHelpWindow help;
    qs::SetHelpService(&help);

    CTrowlApp trowl;
    if (!trowl.InitInstance()) {
        qs::SetHelpService(nullptr);
        return trowl.ExitCode();
    }
    int rc = app.exec();
    qs::SetHelpService(nullptr);
    return rc;
}
