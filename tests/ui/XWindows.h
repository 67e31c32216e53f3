#pragma once
// What the X server holds about the windows of a test on a private display (tests/ui/PrivateX.h),
// and a window manager to run there. Link X11. Include after every Qt header: the X headers define
// macros that clash with names in Qt's.

#include <QGuiApplication>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace xwindows {

// The windows of a list property of the root window (EWMH), in its order; empty when none.
inline std::vector<unsigned long> RootWindowList(Display* display, const char* name)
{
    std::vector<unsigned long> out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0, 4096,
                           False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
        if (type == XA_WINDOW && format == 32) {
            const auto* windows = reinterpret_cast<const unsigned long*>(data);
            out.assign(windows, windows + count);
        }
        XFree(data);
    }
    return out;
}

inline std::vector<unsigned long> RootWindowList(const char* name)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    std::vector<unsigned long> out = RootWindowList(display, name);
    XCloseDisplay(display);
    return out;
}

// The window that `widget` is transient for, as the X server holds it (window managers keep a
// transient window above its owner); 0 for none.
inline unsigned long TransientFor(QWidget* widget)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    Window owner = 0;
    if (!XGetTransientForHint(display, widget->winId(), &owner))
        owner = 0;
    XCloseDisplay(display);
    return owner;
}

// The window that holds the keyboard, as the X server holds it; 0 for none.
inline unsigned long KeyboardWindow()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    XCloseDisplay(display);
    return focus;
}

// The managed windows as the window manager stacks them, bottom first (_NET_CLIENT_LIST_STACKING).
inline std::vector<unsigned long> ManagedStacking()
{
    return RootWindowList("_NET_CLIENT_LIST_STACKING");
}

// True when the window manager stacks `upper` above `lower`.
inline bool ManagedAbove(QWidget* upper, QWidget* lower)
{
    const std::vector<unsigned long> order = ManagedStacking();
    const auto at = [&order](QWidget* w) { return std::find(order.begin(), order.end(), w->winId()); };
    return at(upper) != order.end() && at(lower) != order.end() && at(upper) > at(lower);
}

// The window the window manager holds active (_NET_ACTIVE_WINDOW); 0 for none.
inline unsigned long ActiveWindow()
{
    const std::vector<unsigned long> active = RootWindowList("_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active.front();
}

// Asks the window manager on `display` for frame extents (_NET_REQUEST_FRAME_EXTENTS, answered by
// setting _NET_FRAME_EXTENTS on the asking window) and waits up to `ms` for its answer.
inline bool WindowManagerAnswers(Display* display, int ms)
{
    const Window root = DefaultRootWindow(display);
    const Window asking = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, asking, PropertyChangeMask);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = asking;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        if (!XPending(display)) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 20);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        answered = event.type == PropertyNotify && event.xproperty.window == asking &&
                   event.xproperty.atom == extents;
    }
    XDestroyWindow(display, asking);
    XSync(display, True);
    return answered;
}

// Waits until the window manager has handled everything the application asked of the X server so
// far (maps, restacking, activation requests). A round trip on the application's own connection
// has the server pass its requests on first; then a request the window manager answers reaches it
// behind them, and it handles its events in order. False when it gave no answer within `ms`.
inline bool SyncWithWindowManager(int ms = 5000)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display())
        return false;
    XSync(x11->display(), False);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const bool answered = WindowManagerAnswers(display, ms);
    XCloseDisplay(display);
    return answered;
}

// What the X server holds of `widget`'s window, for a failure's message: whether it is mapped, its
// parent (the window manager's frame once managed) and whether the window manager lists it.
inline std::string WindowState(QWidget* widget)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return "no connection to the X server";
    const Window window = widget->winId();
    std::string out = "window " + std::to_string(window);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes)) {
        static const char* const kMapStates[] = {"unmapped", "unviewable", "viewable"};
        out +=
            std::string(", ") +
            (attributes.map_state >= 0 && attributes.map_state <= 2 ? kMapStates[attributes.map_state] : "?");
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        out += parent == root ? ", child of the root" : ", in frame " + std::to_string(parent);
        if (children)
            XFree(children);
    }
    const std::vector<unsigned long> managed = RootWindowList(display, "_NET_CLIENT_LIST");
    out += std::find(managed.begin(), managed.end(), window) != managed.end() ? ", managed" : ", not managed";
    XCloseDisplay(display);
    return out;
}

// A real click through the X server at `local` in `widget`, as a user's (xdotool).
inline bool Click(QWidget* widget, QPoint local)
{
    const QPoint at = widget->mapToGlobal(local);
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                              QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

} // namespace xwindows

// A window manager (openbox) on a private display, for what only a window manager does: frames,
// stacking by its own rules, focus. Stopped when the object goes.
class PrivateWindowManager
{
public:
    // Whether its program is installed (scripts/install-deps installs it).
    static bool Installed() { return access(kProgram, X_OK) == 0; }

    // Starts it on `display` and waits until it manages windows; false when it did not.
    bool Start(const std::string& display)
    {
        m_pid = fork();
        if (m_pid == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            execl(kProgram, "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_pid < 0)
            return false;
        Display* x = XOpenDisplay(display.c_str());
        if (!x)
            return false;
        // A window manager that manages names its check window on the root (EWMH). It names it
        // before it has set itself up, and what it is asked meanwhile it may not handle: a window
        // mapped then would never be managed, nor shown. Once it answers a request, it is running.
        bool managing = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!managing && std::chrono::steady_clock::now() < deadline) {
            managing = !xwindows::RootWindowList(x, "_NET_SUPPORTING_WM_CHECK").empty();
            if (!managing)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        bool answered = false;
        while (managing && !answered && std::chrono::steady_clock::now() < deadline)
            answered = xwindows::WindowManagerAnswers(x, 500);
        managing = managing && answered;
        XCloseDisplay(x);
        return managing;
    }
    // Whether it still runs, or how it ended, for a failure's message.
    std::string State()
    {
        if (m_pid <= 0)
            return "openbox not started";
        if (m_status < 0) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = status;
        }
        if (m_status < 0)
            return "openbox running";
        if (WIFSIGNALED(m_status))
            return "openbox killed by signal " + std::to_string(WTERMSIG(m_status));
        return "openbox exited with " + std::to_string(WEXITSTATUS(m_status));
    }
    ~PrivateWindowManager()
    {
        if (m_pid > 0 && m_status < 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    static constexpr const char* kProgram = "/usr/bin/openbox";
    pid_t m_pid = -1;
    int m_status = -1; // its wait status once it ended
};
