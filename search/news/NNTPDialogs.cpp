#include "search/news/NNTPDialogs.h"

#include <atomic>

namespace {
std::atomic<INNTPDialogRunner*> g_runner{nullptr};
}

INNTPDialogRunner* NNTPDialogRunner()
{
    return g_runner.load(std::memory_order_acquire);
}

void SetNNTPDialogRunner(INNTPDialogRunner* runner)
{
    g_runner.store(runner, std::memory_order_release);
}
