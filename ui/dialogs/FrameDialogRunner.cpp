#include "ui/dialogs/FrameDialogRunner.h"

#include "ui/dialogs/NotAvailable.h"
#include "ui/frame/UiThreadCall.h"

namespace {

// A dialog that is not built yet.
DialogResult NotBuilt(const DialogRequest& request)
{
    ShowNotAvailable("\"" + request.title + "\"");
    return DialogResult::Cancel;
}

} // namespace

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
    return NotBuilt(request);
}

DialogResult CFrameDialogRunner::Run(GroupSelectRequest& request)
{
    return NotBuilt(request);
}

DialogResult CFrameDialogRunner::Run(MailReplyRequest& request)
{
    return ShowOnUiThread(request, DialogResult::Cancel, [](MailReplyRequest& r) { return NotBuilt(r); });
}

DialogResult CFrameDialogRunner::Run(NewsPostRequest& request)
{
    return ShowOnUiThread(request, DialogResult::Cancel, [](NewsPostRequest& r) { return NotBuilt(r); });
}

DialogResult CFrameDialogRunner::Run(NewsLoginRequest& request)
{
    return ShowOnUiThread(request, DialogResult::Cancel, [](NewsLoginRequest& r) { return NotBuilt(r); });
}
