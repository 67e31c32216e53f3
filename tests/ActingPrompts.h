#pragma once
// A prompt service whose answer is a step of the test's own, run when the prompt shows (for
// instance to let another process go before answering Retry). Records every prompt. UI thread.

#include "platform/Prompts.h"

#include <functional>
#include <vector>

class ActingPrompts : public qs::IPromptService
{
public:
    std::function<qs::PromptAnswer(const qs::PromptRequest&)> act;
    std::vector<qs::PromptRequest> shown;

    qs::PromptAnswer Show(const qs::PromptRequest& request) override
    {
        shown.push_back(request);
        return act ? act(request) : qs::SafeDefaultAnswer(request.buttons);
    }
};
