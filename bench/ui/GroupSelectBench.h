#pragma once
// The newsgroup selection dialog for the benchmarks: a fresh home folder whose news-server set
// knows the scripted server (prompts answered), and the dialog as the program shows it, not
// waiting, its views painted before Open returns.

#include "UiTestSupport.h"
#include "search/FakeCoreServices.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/core/DialogRunner.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "ui/dialogs/NNTPGroupSelectDialog.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/UniformRowView.h"

#include <QApplication>

#include <memory>
#include <string>

inline constexpr const char* kBenchServer = "127.0.0.1"; // the scripted servers listen there

struct GroupSelectHome
{
    std::string ListFile() const { return home.Dir() + "Cache/NNTPNews/" + kBenchServer + ".groups"; }

    QApplication* app = EnsureApp();
    TempHome home;
    FakeCoreServices services{home.Dir()};
    FakeCoreServices::Registration registration{&services};
    qs::ScriptedPrompts prompts; // the Update List note answers itself
    qs::ScopedPrompts promptScope{&prompts};
    qs::SettingsStore store{home.Dir() + "settings.db"};
    // Stored before the set is made: the set reads its servers then.
    bool serverStored = store.SetValue(std::string("NNTPNews\\Servers\\") + kBenchServer, "ServerUsername",
                                       {qs::RegType::String, ""});
    CNNTPNewsSearchSet set{store};
};

struct ShownGroupSelect
{
    std::unique_ptr<CFormDialog> dialog;
    CNNTPGroupSelectDialog* page = nullptr;
};

inline void Paint(CNNTPGroupSelectDialog* page)
{
    page->AvailableView()->viewport()->repaint();
    page->SelectedView()->viewport()->repaint();
}

inline ShownGroupSelect Open(GroupSelectRequest& request)
{
    ShownGroupSelect s;
    s.dialog = std::make_unique<CFormDialog>(QString::fromUtf8(request.title));
    s.page = s.dialog->AddPage(new CNNTPGroupSelectDialog(request));
    s.dialog->resize(640, 480);
    s.dialog->Start();
    QApplication::processEvents();
    Paint(s.page);
    return s;
}
