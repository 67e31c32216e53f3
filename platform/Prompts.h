#pragma once
// Every message box of the program goes through one prompt service: a text, a button set and an
// icon, always under the caption "Quillsweep". The user interface registers the service that
// shows it (on the UI thread); tests register a scripted one.
//
// Callers never hold a lock while a prompt is shown.

#include "platform/RegisteredService.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qs {

enum class PromptButtons
{
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
    RetryCancel
};
enum class PromptIcon
{
    None,
    Information,
    Exclamation,
    Question,
    Stop
};
enum class PromptAnswer
{
    Ok,
    Cancel,
    Yes,
    No,
    Retry
};

struct PromptRequest
{
    std::string text;
    PromptButtons buttons = PromptButtons::Ok;
    PromptIcon icon = PromptIcon::None;
    std::string caption = "Quillsweep";
};

class IPromptService
{
public:
    virtual ~IPromptService() = default;
    // Shows the prompt modally and returns the button chosen.
    virtual PromptAnswer Show(const PromptRequest& request) = 0;
};

// The registered service; null while none is.
IPromptService* Prompts();
void SetPrompts(IPromptService* service);

// Shows a prompt through the registered service. Without one, the answer is the one that
// changes nothing: Ok for a lone OK button, otherwise No or Cancel.
PromptAnswer ShowPrompt(const std::string& text, PromptButtons buttons = PromptButtons::Ok,
                        PromptIcon icon = PromptIcon::None);
PromptAnswer SafeDefaultAnswer(PromptButtons buttons);

// Once nobody can answer (the program is ending on a signal), ShowPrompt shows nothing: every
// prompt gets SafeDefaultAnswer at once and `note` is told of it, and of a prompt that was up when
// this began, with the answer it got. There is no way back: the program is ending. Any thread;
// `note` runs on the asking thread.
void SetPromptsUnattended(std::function<void(const PromptRequest&, PromptAnswer)> note);
bool ArePromptsUnattended();
// "OK", "Cancel", "Yes", "No", "Retry".
const char* PromptAnswerName(PromptAnswer answer);

// A service for tests: answers from a script, records every request it was shown. When the
// script runs dry it answers SafeDefaultAnswer. Safe from any thread.
class ScriptedPrompts : public IPromptService
{
public:
    void Answer(PromptAnswer answer)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_script.push_back(answer);
    }
    PromptAnswer Show(const PromptRequest& request) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_shown.push_back(request);
        if (m_script.empty())
            return SafeDefaultAnswer(request.buttons);
        PromptAnswer a = m_script.front();
        m_script.pop_front();
        return a;
    }
    std::vector<PromptRequest> Shown() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_shown;
    }
    std::vector<std::string> Texts() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<std::string> texts;
        for (const auto& r : m_shown)
            texts.push_back(r.text);
        return texts;
    }
    size_t Unanswered() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_script.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_shown.clear();
        m_script.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<PromptAnswer> m_script;
    std::vector<PromptRequest> m_shown;
};

// Registers a service for the lifetime of the object and restores the previous one after.
using ScopedPrompts = RegisteredService<IPromptService>::Scope;

} // namespace qs
