/*
 * Keeps the dialog runner in the registered-service slot: SetNNTPDialogRunner replaces it and
 * NNTPDialogRunner reads it.
 */
#include "search/news/NNTPDialogs.h"

#include "platform/RegisteredService.h"

INNTPDialogRunner* NNTPDialogRunner()
{
    return qs::RegisteredService<INNTPDialogRunner>::Get();
}

void SetNNTPDialogRunner(INNTPDialogRunner* runner)
{
    qs::RegisteredService<INNTPDialogRunner>::Set(runner);
}
