#include "ui/dialogs/FrameDialogRunner.h"

#include "ui/dialogs/NNTPAuthDialog.h"
#include "ui/dialogs/NNTPGroupSelectDialog.h"
#include "ui/dialogs/NNTPNewsClientDialog.h"
#include "ui/dialogs/NNTPServerDialog.h"
#include "ui/dialogs/NotAvailable.h"
#include "ui/dialogs/SMTPMailDialog.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/UiThreadCall.h"

#include <QApplication>

namespace {

// A dialog that is not built yet.
DialogResult NotBuilt(const DialogRequest& request)
{
    ShowNotAvailable("\"" + request.title + "\"");
    return DialogResult::Cancel;
}

} // namespace

QWidget* CFrameDialogRunner::Parent() const
{
    // Over the dialog that is open (the posting dialog under its login), else over the window.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return Frame();
}

DialogResult CFrameDialogRunner::Run(AVSearchSheetRequest& request)
{
    return NotBuilt(request);
}

DialogResult CFrameDialogRunner::Run(NNTPSearchSheetRequest& request)
{
    return NotBuilt(request);
}

DialogResult CFrameDialogRunner::Run(EngineDialogRequest& request)
{
    return NotBuilt(request);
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
