#pragma once
// The program's one help window for a test: made and registered as the help service when the
// object is made (after the application), unregistered and deleted when it goes. Window() tells
// whether something deleted it meanwhile (null then).

#include "platform/Help.h"
#include "ui/frame/HelpWindow.h"

#include <QPointer>

class ScopedHelpWindow
{
public:
    ScopedHelpWindow() : m_window(new CHelpWindow) { qs::SetHelpService(m_window); }
    ~ScopedHelpWindow()
    {
        qs::SetHelpService(nullptr);
        delete m_window.data();
    }
    ScopedHelpWindow(const ScopedHelpWindow&) = delete;
    ScopedHelpWindow& operator=(const ScopedHelpWindow&) = delete;

    CHelpWindow* Window() const { return m_window; }

private:
    QPointer<CHelpWindow> m_window;
};
