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

    // The end asked by a signal (qs::CEndSignals; UI thread). Nobody is there to answer: from now
    // on every prompt gets the answer that changes nothing, written into the event log; open
    // menus and dialogs close as Escape and Cancel close them, and every event loop ends, so the
    // program comes back to main, which closes it as File > Exit does (ExitInstance). A later
    // signal changes nothing: the close goes on to its end.
    void EndOnSignal(int signalNumber);
    bool EndRequested() const { return m_endSignal != 0; }
    // Closes the main window the way File > Exit does (settings saved, runs stopped and merged,
    // workers joined), unless it has closed already.
    void ExitInstance();

    CMainFrame* MainFrame() const { return m_frame.get(); }
    bool WasFirstRun() const { return m_firstRun; }

private:
    bool ActivatePreviousInstance();

    qs::SettingsStore* m_store;
    std::unique_ptr<qs::CSingleInstance> m_instance;
    std::unique_ptr<CMainFrame> m_frame;
    int m_exitCode = 0;
    bool m_firstRun = false;
    int m_endSignal = 0;
};
