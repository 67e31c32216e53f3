#pragma once
// The prompt service shown as Qt message boxes on the UI thread. A worker that asks waits until
// the user answered on the UI thread (it holds no lock while it waits).

#include "platform/Prompts.h"

class MessageBoxPrompts : public qs::IPromptService
{
public:
    qs::PromptAnswer Show(const qs::PromptRequest& request) override;
};
