#pragma once
// The user interface's answer to the core's dialog runner: every dialog the core opens is shown
// here, modally, on the UI thread. A request that arrives from a worker (the posting client's
// login, the mail and posting dialogs) is carried to the UI thread while the worker waits; once
// shut-down has begun it ends as cancelled at once, its request untouched.
//
// A dialog plugs in by replacing its overload's body: build the sheet or dialog on the request
// (ui/forms), run it, return how it ended. Settings dialogs edit a copy of the settings through
// CMainFrame::EditSettings, so the settings lock is never held while they run:
//
//     DialogResult CFrameDialogRunner::Run(EngineDialogRequest& request)
//     {
//         DialogResult result = DialogResult::Cancel;
//         Frame()->EditSettings([&](GeneralSettings& copy) {
//             CFormDialog dialog(QString::fromUtf8(request.title), Frame());
//             dialog.AddPage(new CAVEngineDialog(copy));
//             result = dialog.Run();
//             return result == DialogResult::Ok;
//         });
//         return result;
//     }
//
// A request without what its dialog edits (a sheet without its definition, a server dialog
// without its server) ends as cancelled without showing anything.

#include "search/core/DialogRunner.h"

#include <functional>

class CMainFrame;
class QWidget;

class CFrameDialogRunner : public IDialogRunner
{
public:
    // `frame` gives the main window once it exists (null before): the dialogs' parent, and the
    // owner of the settings that the engine dialog edits.
    explicit CFrameDialogRunner(std::function<CMainFrame*()> frame = {}) : m_frame(std::move(frame)) {}

    DialogResult Run(AVSearchSheetRequest& request) override;
    DialogResult Run(NNTPSearchSheetRequest& request) override;
    DialogResult Run(EngineDialogRequest& request) override;
    DialogResult Run(ServerDialogRequest& request) override;
    DialogResult Run(GroupSelectRequest& request) override;
    DialogResult Run(MailReplyRequest& request) override;
    DialogResult Run(NewsPostRequest& request) override;
    DialogResult Run(NewsLoginRequest& request) override;

private:
    CMainFrame* Frame() const { return m_frame ? m_frame() : nullptr; }
    QWidget* Parent() const;

    std::function<CMainFrame*()> m_frame;
};
