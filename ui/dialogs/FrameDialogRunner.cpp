#include "ui/dialogs/FrameDialogRunner.h"

#include "search/settings/GeneralSettings.h"
#include "ui/dialogs/AVEngineDialog.h"
#include "ui/dialogs/NNTPAuthDialog.h"
#include "ui/dialogs/NNTPGroupSelectDialog.h"
#include "ui/dialogs/NNTPNewsClientDialog.h"
#include "ui/dialogs/NNTPServerDialog.h"
#include "ui/dialogs/SMTPMailDialog.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlTreeView.h"
#include "ui/frame/UiThreadCall.h"
#include "ui/sheets/AVNewsSearchSheets.h"
#include "ui/sheets/NNTPNewsSearchSheets.h"

#include <QApplication>

QWidget* CFrameDialogRunner::Parent() const
{
    // Over the dialog that is open (the posting dialog under its login), else over the window.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return Frame();
}

DialogResult CFrameDialogRunner::Run(AVSearchSheetRequest& request)
{
    // A Test Search shows its reply the way the settings say at its end.
    auto viewer = [this] {
        TestPageViewer v;
        if (CMainFrame* frame = Frame()) {
            const GeneralSettings s = frame->Settings();
            v.useAssociations = s.UseAssociations != 0;
            v.browser = s.Browser;
        }
        return v;
    };
    return RunAVSearchSheet(request, viewer, Parent());
}

DialogResult CFrameDialogRunner::Run(NNTPSearchSheetRequest& request)
{
    // A server added from the query page gets its tree node at once, as from the Server menu.
    auto serverAdded = [this](const std::string& name) {
        if (CMainFrame* frame = Frame())
            frame->TreeView()->AddServerItem(name);
    };
    return RunNNTPSearchSheet(request, serverAdded, Parent());
}

DialogResult CFrameDialogRunner::Run(EngineDialogRequest& request)
{
    // The dialog edits a copy of the settings, put in place on OK; the next save stores it.
    CMainFrame* frame = Frame();
    if (!frame)
        return DialogResult::Cancel;
    const bool ok =
        frame->EditSettings([this](GeneralSettings& copy) { return CAVEngineDialog::Run(copy, Parent()); });
    return ok ? DialogResult::Ok : DialogResult::Cancel;
}

DialogResult CFrameDialogRunner::Run(ServerDialogRequest& request)
{
    return CNNTPServerDialog::Run(request, Parent());
}

DialogResult CFrameDialogRunner::Run(GroupSelectRequest& request)
{
    return CNNTPGroupSelectDialog::Run(request, Parent());
}

DialogResult CFrameDialogRunner::Run(MailReplyRequest& request)
{
    return ShowOnUiThread(request, DialogResult::Cancel,
                          [this](MailReplyRequest& r) { return CSMTPMailDialog::Run(r, Frame(), Parent()); });
}

DialogResult CFrameDialogRunner::Run(NewsPostRequest& request)
{
    return ShowOnUiThread(request, DialogResult::Cancel, [this](NewsPostRequest& r) {
        return CNNTPNewsClientDialog::Run(r, Frame(), Parent());
    });
}

DialogResult CFrameDialogRunner::Run(NewsLoginRequest& request)
{
    return ShowOnUiThread(request, DialogResult::Cancel,
                          [this](NewsLoginRequest& r) { return CNNTPAuthDialog::Run(r, Parent()); });
}
