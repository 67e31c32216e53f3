#pragma once
// A prompt service whose answer is a step of the test's own, run when the prompt shows (for
// instance to let another process go before answering Retry). Records every prompt. UI thread.
//
// A prompt that comes back after every Retry would hold the test for ever: past kRetriesInARow
// Retry answers in a row it gets Cancel instead, and the test fails.

#include "platform/Prompts.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

class ActingPrompts : public qs::IPromptService
{
public:
    static constexpr int kRetriesInARow = 5;

    std::function<qs::PromptAnswer(const qs::PromptRequest&)> act;
    std::vector<qs::PromptRequest> shown;

    qs::PromptAnswer Show(const qs::PromptRequest& request) override
    {
        shown.push_back(request);
        const qs::PromptAnswer answer = act ? act(request) : qs::SafeDefaultAnswer(request.buttons);
        if (answer != qs::PromptAnswer::Retry) {
            m_retries = 0;
            return answer;
        }
        if (++m_retries <= kRetriesInARow)
            return answer;
        ADD_FAILURE() << "asked again after " << kRetriesInARow
                      << " Retry answers in a row, answered Cancel: " << request.text;
        m_retries = 0;
        return qs::PromptAnswer::Cancel;
    }

private:
    int m_retries = 0;
};
