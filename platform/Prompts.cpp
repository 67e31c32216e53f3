#include "platform/Prompts.h"

#include "platform/RegisteredService.h"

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
        return PromptAnswer::No;
    case PromptButtons::OkCancel:
    case PromptButtons::YesNoCancel:
    case PromptButtons::RetryCancel:
        return PromptAnswer::Cancel;
    }
    return PromptAnswer::Cancel;
}

PromptAnswer ShowPrompt(const std::string& text, PromptButtons buttons, PromptIcon icon)
{
    PromptRequest request;
    request.text = text;
    request.buttons = buttons;
    request.icon = icon;
    IPromptService* service = Prompts();
    return service ? service->Show(request) : SafeDefaultAnswer(buttons);
}

} // namespace qs
