#include "search/core/SheetRunner.h"
#include "ui/frame/HelpWindow.h"
#include "ui/frame/MessageBoxPrompts.h"
#include "ui/frame/PlaceholderSheetRunner.h"
#include "ui/frame/TrowlApp.h"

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
    PlaceholderNNTPDialogRunner nntpDialogs;
    SetNNTPDialogRunner(&nntpDialogs);

    CHelpWindow help;
    qs::SetHelpService(&help);

    CTrowlApp trowl;
    int rc = trowl.InitInstance() ? app.exec() : trowl.ExitCode();
    qs::SetHelpService(nullptr);
    SetNNTPDialogRunner(nullptr);
    return rc;
}
