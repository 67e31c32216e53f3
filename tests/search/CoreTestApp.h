#pragma once
// The one QCoreApplication of a core test program (posted calls and timers need one), made on
// first use, and a loop that runs its events until a condition holds or the time is up.

#include <QCoreApplication>

#include <chrono>

inline QCoreApplication& CoreTestApp()
{
    static int argc = 1;
    static char name[] = "core_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

template <class Pred>
bool PumpEventsUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    CoreTestApp();
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}
