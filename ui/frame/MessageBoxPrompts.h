#pragma once
// The prompt service shown as Qt message boxes on the UI thread. A worker that asks waits until
// the user answered on the UI thread (it holds no lock while it waits). Once shut-down has begun a
// worker's question gets the answer that changes nothing, so joining that worker cannot hang.

#include "platform/Prompts.h"

#include <QString>

#include <string>

// A prompt's text as the box shows it. A line break inside a hand-wrapped sentence (a line of
// prose, of several words and at least 40 characters, ending in a letter, digit or comma, and a
// lower-case letter after the break) only fitted the text to a box of fixed width: it becomes a
// blank, so that the sentence wraps as one paragraph at the box's own width instead of leaving a
// word or two alone on a line. Breaks between sentences stay, and so do the lines of a list
// (group names, file names one a line).
QString PromptBoxText(const std::string& text);

class MessageBoxPrompts : public qs::IPromptService
{
public:
    qs::PromptAnswer Show(const qs::PromptRequest& request) override;

    // Set by the main frame when it starts to shut down.
    static void SetClosing(bool closing);
    static bool IsClosing();
};
