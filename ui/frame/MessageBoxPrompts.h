#pragma once
// The prompt service shown as Qt message boxes on the UI thread. A worker that asks waits until
// the user answered on the UI thread (it holds no lock while it waits). Once shut-down has begun a
// worker's question gets the answer that changes nothing, so joining that worker cannot hang.

#include "platform/Prompts.h"

class MessageBoxPrompts : public qs::IPromptService
{
public:
    qs::PromptAnswer Show(const qs::PromptRequest& request) override;

    // Set by the main frame when it starts to shut down.
    static void SetClosing(bool closing);
    static bool IsClosing();
};
