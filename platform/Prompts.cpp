/*
 * Routes every prompt to the registered IPromptService, or answers at once with SafeDefaultAnswer
 * when none is registered or prompts are unattended. The unattended flag is atomic so ShowPrompt
 * reads it without locking, while the note sits behind a mutex and is copied out before it runs,
 * so it never runs under that lock. SetPromptsUnattended stores the note before it raises the
 * flag.
 */
#include "platform/Prompts.h"

#include "platform/RegisteredService.h"

#include <atomic>

namespace qs {

IPromptService* Prompts()
{
    return RegisteredService<IPromptService>::Get();
}

void SetPrompts(IPromptService* service)
{
    RegisteredService<IPromptService>::Set(service);
}

PromptAnswer SafeDefaultAnswer(PromptButtons buttons)
{
    switch (buttons) {
    case PromptButtons::Ok:
        return PromptAnswer::Ok;
    case PromptButtons::YesNo:
        // YesNo has no Cancel, so No is the answer that changes nothing.
        return PromptAnswer::No;
    case PromptButtons::OkCancel:
    case PromptButtons::YesNoCancel:
    case PromptButtons::RetryCancel:
        return PromptAnswer::Cancel;
    }
    // Reached only for a value outside the enumerators.
    return PromptAnswer::Cancel;
}

namespace {

std::mutex g_unattendedMutex;
std::function<void(const PromptRequest&, PromptAnswer)> g_unattendedNote; // guarded by the mutex
std::atomic<bool> g_unattended{false};

std::function<void(const PromptRequest&, PromptAnswer)> UnattendedNote()
{
    std::lock_guard lock(g_unattendedMutex);
    // Returned as a copy so the caller runs the note after the lock is released.
    return g_unattendedNote;
}

} // namespace

void SetPromptsUnattended(std::function<void(const PromptRequest&, PromptAnswer)> note)
{
    std::lock_guard lock(g_unattendedMutex);
    g_unattendedNote = std::move(note);
    g_unattended.store(true);
}

bool ArePromptsUnattended()
{
    return g_unattended.load();
}

const char* PromptAnswerName(PromptAnswer answer)
{
    switch (answer) {
    case PromptAnswer::Ok:
        return "OK";
    case PromptAnswer::Cancel:
        return "Cancel";
    case PromptAnswer::Yes:
        return "Yes";
    case PromptAnswer::No:
        return "No";
    case PromptAnswer::Retry:
        return "Retry";
    }
    // A value outside the enumerators is named as Cancel.
    return "Cancel";
}

PromptAnswer ShowPrompt(const std::string& text, PromptButtons buttons, PromptIcon icon)
{
    PromptRequest request;
    request.text = text;
    request.buttons = buttons;
    request.icon = icon;
    const bool unattended = ArePromptsUnattended();
    // While unattended the registered service is not asked at all.
    IPromptService* service = unattended ? nullptr : Prompts();
    // Show blocks until the user answers, which is why the flag is read again after it.
    const PromptAnswer answer = service ? service->Show(request) : SafeDefaultAnswer(buttons);
    // Also a box that was up when nobody was left to answer it: it was closed as Cancel closes it.
    if (unattended || ArePromptsUnattended())
        if (auto note = UnattendedNote())
            note(request, answer);
    return answer;
}

} // namespace qs
