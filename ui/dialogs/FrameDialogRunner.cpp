#include "ui/dialogs/FrameDialogRunner.h"

#include "ui/dialogs/NotAvailable.h"
#include "ui/frame/UiThreadCall.h"

#include <memory>

namespace {

// A dialog that is not built yet.
DialogResult NotBuilt(const DialogRequest& request)
{
    ShowNotAvailable("\"" + request.title + "\"");
    return DialogResult::Cancel;
}

// Shows a dialog for a caller on any thread. A worker's request is copied to the UI thread and
// copied back only when the dialog ran to its end, so a late dialog never writes into a request
// whose caller has stopped waiting.
template <class Request, class Show> DialogResult OnUiThread(Request& request, Show show)
{
    struct Call
    {
        Request request;
        DialogResult result = DialogResult::Cancel;
    };
    auto call = std::make_shared<Call>(Call{request});
    if (!CallOnUiThread([call, show] { call->result = show(call->request); }))
        return DialogResult::Cancel;
    request = call->request;
    return call->result;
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
    return OnUiThread(request, [](MailReplyRequest& r) { return NotBuilt(r); });
}

DialogResult CFrameDialogRunner::Run(NewsPostRequest& request)
{
    return OnUiThread(request, [](NewsPostRequest& r) { return NotBuilt(r); });
}

DialogResult CFrameDialogRunner::Run(NewsLoginRequest& request)
{
    return OnUiThread(request, [](NewsLoginRequest& r) { return NotBuilt(r); });
}
