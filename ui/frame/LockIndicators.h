#pragma once
// The keyboard's lock indicators (Caps Lock, Num Lock, Scroll Lock) as the X server's keyboard
// extension (XKB) holds them, read through the X display Qt already has open. The server tells of
// every change of the indicators; Changed() follows each one. Where no such state can be read
// (Wayland, the offscreen platform, a server without XKB) Available() is false and nothing is
// ever reported. UI thread only.

#include <QAbstractNativeEventFilter>
#include <QObject>

class CLockIndicators : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    struct State
    {
        bool caps = false;
        bool num = false;
        bool scroll = false;
        bool operator==(const State&) const = default;
    };

    explicit CLockIndicators(QObject* parent = nullptr);
    ~CLockIndicators() override;

    bool Available() const { return m_display != nullptr; }
    State Current() const { return m_state; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void Changed();

private:
    void Refresh();

    void* m_display = nullptr; // the X display (Display*), null where there is none
    int m_xkbEventBase = -1;
    unsigned long m_names[3] = {}; // the indicators' name atoms
    State m_state;
    bool m_refreshQueued = false;
};
