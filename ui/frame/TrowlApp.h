#pragma once
// The application object: prepares the ground on which the main frame, the document and the
// panes stand (one instance per user, a settings store that can be used, the home and "Cache"
// folders, the version record and the first run). Help > About is a command of the main frame's
// command table.

#include <QObject>

#include <memory>
#include <string>

namespace qs {
class CSingleInstance;
class SettingsStore;
} // namespace qs
class CMainFrame;

class CTrowlApp : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kBuildDate = "Jan 16 1998";

    explicit CTrowlApp(qs::SettingsStore* store = nullptr);
    ~CTrowlApp() override;

    // The start-up sequence. True: run the event loop. False: end with ExitCode().
    bool InitInstance();
    int ExitCode() const { return m_exitCode; }

    // Brings the main window (or its open dialog) to the front without changing maximized.
    void ActivateMainWindow();

    CMainFrame* MainFrame() const { return m_frame.get(); }
    bool WasFirstRun() const { return m_firstRun; }

private:
    bool ActivatePreviousInstance();

    qs::SettingsStore* m_store;
    std::unique_ptr<qs::CSingleInstance> m_instance;
    std::unique_ptr<CMainFrame> m_frame;
    int m_exitCode = 0;
    bool m_firstRun = false;
};
