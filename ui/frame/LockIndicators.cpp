#include "ui/frame/LockIndicators.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QGuiApplication>
#include <QMetaObject>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
// Last: the X headers define macros (None, Bool, Status) that Qt's headers also use as names.
#include <X11/XKBlib.h>
#endif

namespace {

// The indicator names of the XKB keyboard description, in the order of State's members.
const char* const kIndicatorNames[] = {"Caps Lock", "Num Lock", "Scroll Lock"};

} // namespace

CLockIndicators::CLockIndicators(QObject* parent) : QObject(parent)
{
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr)
        return;
    int opcode = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &m_xkbEventBase, &errorBase, &major, &minor))
        return;
    for (int i = 0; i < 3; ++i)
        m_names[i] = XInternAtom(display, kIndicatorNames[i], False);
    // Only the indicator notification is affected: the selections Qt made itself stay as they are.
    XkbSelectEvents(display, XkbUseCoreKbd, XkbIndicatorStateNotifyMask, XkbIndicatorStateNotifyMask);
    m_display = display;
    QAbstractEventDispatcher::instance()->installNativeEventFilter(this);
    Refresh();
#endif
}

CLockIndicators::~CLockIndicators()
{
    if (m_display != nullptr) {
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->removeNativeEventFilter(this);
    }
}

bool CLockIndicators::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#if QT_CONFIG(xcb)
    if (m_display == nullptr || eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    // Every XKB event has the extension's event code in its first byte (the top bit marks events
    // sent by a client) and its XKB event type in the second.
    const auto* bytes = static_cast<const unsigned char*>(message);
    if ((bytes[0] & 0x7f) == m_xkbEventBase && bytes[1] == XkbIndicatorStateNotify && !m_refreshQueued) {
        // Read the state after the event has been handled, not from inside the event delivery.
        m_refreshQueued = true;
        QMetaObject::invokeMethod(this, &CLockIndicators::Refresh, Qt::QueuedConnection);
    }
#endif
    return false; // Qt's own keyboard handling sees every event too
}

void CLockIndicators::Refresh()
{
    m_refreshQueued = false;
#if QT_CONFIG(xcb)
    if (m_display == nullptr)
        return;
    auto* display = static_cast<Display*>(m_display);
    bool on[3] = {};
    for (int i = 0; i < 3; ++i) {
        int index = 0;
        Bool state = False;
        // An indicator the keymap does not name reads as off.
        if (XkbGetNamedIndicator(display, m_names[i], &index, &state, nullptr, nullptr))
            on[i] = state != False;
    }
    const State state{on[0], on[1], on[2]};
    if (state == m_state)
        return;
    m_state = state;
    emit Changed();
#endif
}
