#include "ui/frame/TrowlApp.h"

#include "platform/AppPaths.h"
#include "platform/EndSignals.h"
#include "platform/ProgramVersion.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "search/web/AVNewsSearch.h"
#include "search/web/AVNewsSearchSet.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/core/CoreServices.h"
#include "search/core/EventLog.h"
#include "search/settings/GeneralSettings.h"
#include "search/settings/SettingsStoreStart.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>

CTrowlApp::CTrowlApp(qs::SettingsStore* store) : m_store(store) {}

CTrowlApp::~CTrowlApp()
{
    if (m_frame)
        m_frame->Shutdown();
    m_frame.reset();
}

bool CTrowlApp::ActivatePreviousInstance()
{
    std::string error;
    if (!qs::EnsureHomeDirectory(&error))
        return true; // the Cache step reports the folder that cannot be had
    m_instance = std::make_unique<qs::CSingleInstance>(qs::HomeDirectory());
    qs::CSingleInstance::Result result = m_instance->Acquire(&error);
    if (result == qs::CSingleInstance::Result::Another) {
        // The first instance comes to the front; this one ends without a message.
        if (m_instance->AskToRaise(5000, &error)) {
            m_instance.reset();
            m_exitCode = 0;
            return false;
        }
        // It may have ended meanwhile, and then this start takes over; else it is told.
        result = m_instance->Acquire(&error);
        if (result == qs::CSingleInstance::Result::Another)
            error = m_instance->NotAnsweringText();
    }
    if (result != qs::CSingleInstance::Result::First) {
        m_instance.reset();
        qs::ShowPrompt(error, qs::PromptButtons::Ok, qs::PromptIcon::Stop);
        m_exitCode = 1;
        return false;
    }
    m_instance->Listen([this] { ActivateMainWindow(); }, &error);
    return true;
}

void CTrowlApp::ActivateMainWindow()
{
    if (!m_frame)
        return;
    if (m_frame->isMinimized())
        m_frame->setWindowState((m_frame->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    else
        m_frame->show();
    m_frame->raise();
    m_frame->activateWindow();
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != m_frame.get()) {
        modal->raise();
        modal->activateWindow();
    }
}

void CTrowlApp::EndOnSignal(int signalNumber)
{
    if (m_endSignal != 0)
        return;
    m_endSignal = signalNumber;
    const std::string closing = "closing on " + qs::CEndSignals::Name(signalNumber);
    if (ICoreServices* services = CoreServices())
        services->LogEvent(CEventLog::Info, "Quillsweep", ("Quillsweep is " + closing + ".").c_str());
    qs::SetPromptsUnattended([closing](const qs::PromptRequest& request, qs::PromptAnswer answer) {
        ICoreServices* services = CoreServices(); // none before the window and after shut-down
        if (!services)
            return;
        const bool failure =
            request.icon == qs::PromptIcon::Stop || request.icon == qs::PromptIcon::Exclamation;
        services->LogEvent(failure ? CEventLog::Error : CEventLog::Warning, "Quillsweep",
                           (request.text + " (Not asked, as Quillsweep was " + closing + ": answered " +
                            qs::PromptAnswerName(answer) + ".)")
                               .c_str());
    });
    // Bounded: a popup or dialog that will not close is left to the end of the event loops.
    for (int i = 0; i < 16 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->reject();
    QCoreApplication::exit(0); // every event loop, nested ones too; none starts again
}

void CTrowlApp::ExitInstance()
{
    if (m_frame)
        m_frame->close();
}

bool CTrowlApp::InitInstance()
{
    if (!ActivatePreviousInstance())
        return false;

    // The store first: one that cannot be used is settled before anything is written or shown.
    qs::SettingsStore& store = m_store ? *m_store : qs::SettingsStore::Instance();
    const SettingsStoreStart settled = SettleSettingsStore(store);
    if (!settled.run) {
        m_exitCode = 1;
        return false;
    }

    std::string error;
    const std::string home = qs::HomeDirectory();
    if (!qs::EnsureCacheDirectory(&error)) {
        qs::ShowPrompt("unable to create Cache directory");
        m_exitCode = 1;
        return false;
    }
    auto settings = qs::OpenRegKey(store, kSettingsSection, true);

    // The one-time check for an old networking library concerns another platform: nothing to
    // look for here, so the check is simply marked done.
    if (settings && qs::ReadRegDword(*settings, "CISDLLWarn", 0) != 1)
        qs::WriteRegDword(*settings, "CISDLLWarn", 1);

    m_frame = std::make_unique<CMainFrame>(store, home);
    if (!settled.note.empty())
        m_frame->Core().LogEvent(CEventLog::Warning, "Quillsweep", settled.note.c_str());
    CTrowlDoc* doc = m_frame->GetDocument();
    doc->SetSetFactories(
        [&store, doc]() -> std::unique_ptr<CNewsSearchSet> {
            auto set = std::make_unique<CAVNewsSearchSet>(store, MakeAVEngineFactory());
            set->SetSelectedSearchProvider([doc] { return doc->selectedSearch; });
            return set;
        },
        [&store, doc]() -> std::unique_ptr<CNewsSearchSet> {
            auto set = std::make_unique<CNNTPNewsSearchSet>(store);
            set->SetSelectedSearchProvider([doc] { return doc->selectedSearch; });
            return set;
        });
    doc->OnNewDocument();
    m_frame->ShowInitial();
    m_frame->setWindowTitle(QStringLiteral("Quillsweep"));

    std::string version;
    if (settings)
        qs::ReadRegString(*settings, "Version", "", version);
    m_firstRun = version.empty();
    if (settings && version != qs::kProgramVersion)
        qs::WriteRegString(*settings, "Version", qs::kProgramVersion);

    doc->firstRun = m_firstRun;
    doc->StartSearchSets();

    if (m_firstRun) {
        CTrowlTreeView* tree = doc->treeView;
        tree->SelectNodeOfKind(kTreeAVSearches);
        // The list keeps its updates while the wizard is up: a pane with updates off behind a
        // dialog is never painted (black on a window not yet drawn). Selecting the new search
        // refills the list under the tree's own switch.
        std::string name;
        if (doc->currentSet && doc->currentSet->CreateSearchWithWizard(name))
            tree->AddSearchItem(name);
    }
    return true;
}
