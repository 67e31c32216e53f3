#pragma once
// The dialog runner of the tests: each request takes the next step scripted for its type, which
// plays the user's part (edits the request and the definition, calls the set) and returns how the
// dialog ended. A type without a queued step takes its standing answer, else ends as cancelled.
// Every request is recorded (kind and caption). Safe from any thread; a step runs unlocked.

#include "search/core/DialogRunner.h"

#include <deque>
#include <functional>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace scripted_dialogs {
// The request type a step takes: the type of its one reference parameter.
template <class F> struct StepRequest : StepRequest<decltype(&F::operator())>
{
};
template <class C, class Ret, class R> struct StepRequest<Ret (C::*)(R&) const>
{
    using type = R;
};
template <class C, class Ret, class R> struct StepRequest<Ret (C::*)(R&)>
{
    using type = R;
};
} // namespace scripted_dialogs

class ScriptedDialogRunner : public IDialogRunner
{
public:
    template <class Request> using Step = std::function<DialogResult(Request&)>;

    // Queues a step for the next request of the step's parameter type.
    template <class F> void Then(F step)
    {
        using R = typename scripted_dialogs::StepRequest<F>::type;
        std::lock_guard lock(m_mutex);
        std::get<Script<R>>(m_scripts).queued.push_back(Step<R>(std::move(step)));
    }
    // Answers every request of the step's parameter type that finds no queued step.
    template <class F> void Always(F step)
    {
        using R = typename scripted_dialogs::StepRequest<F>::type;
        std::lock_guard lock(m_mutex);
        std::get<Script<R>>(m_scripts).always = Step<R>(std::move(step));
    }

    struct Seen
    {
        DialogKind kind;
        std::string title;
    };
    std::vector<Seen> SeenDialogs() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    // Queued steps not taken yet, of every type.
    size_t Pending() const
    {
        std::lock_guard lock(m_mutex);
        return std::apply([](const auto&... s) { return (s.queued.size() + ... + size_t{0}); }, m_scripts);
    }

    DialogResult Run(AVSearchSheetRequest& request) override { return Play(request); }
    DialogResult Run(NNTPSearchSheetRequest& request) override { return Play(request); }
    DialogResult Run(EngineDialogRequest& request) override { return Play(request); }
    DialogResult Run(ServerDialogRequest& request) override { return Play(request); }
    DialogResult Run(GroupSelectRequest& request) override { return Play(request); }
    DialogResult Run(MailReplyRequest& request) override { return Play(request); }
    DialogResult Run(NewsPostRequest& request) override { return Play(request); }
    DialogResult Run(NewsLoginRequest& request) override { return Play(request); }

private:
    template <class R> struct Script
    {
        std::deque<Step<R>> queued;
        Step<R> always;
    };

    template <class R> DialogResult Play(R& request)
    {
        Step<R> step;
        {
            std::lock_guard lock(m_mutex);
            m_seen.push_back({request.kind, request.title});
            Script<R>& script = std::get<Script<R>>(m_scripts);
            if (!script.queued.empty()) {
                step = std::move(script.queued.front());
                script.queued.pop_front();
            } else {
                step = script.always;
            }
        }
        return step ? step(request) : DialogResult::Cancel;
    }

    mutable std::mutex m_mutex;
    std::tuple<Script<AVSearchSheetRequest>, Script<NNTPSearchSheetRequest>, Script<EngineDialogRequest>,
               Script<ServerDialogRequest>, Script<GroupSelectRequest>, Script<MailReplyRequest>,
               Script<NewsPostRequest>, Script<NewsLoginRequest>>
        m_scripts;
    std::vector<Seen> m_seen;
};
