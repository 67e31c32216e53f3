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
