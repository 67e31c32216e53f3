// The first start in the real window on a private X server: a fresh home, the creation wizard
// filled and finished with "start now", the new search running against a fixture HTTP server
// until its hits are listed, its Properties sheet reopened from the Search menu showing the
// values the wizard took, and the engine dialog of the Server menu setting the query URL.

#include "ui/OwnFixtureServer.h"
#include "ui/RoadSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/settings/GeneralSettings.h"
#include "search/web/AVNewsSearchSet.h"
#include "tests/ui/FormDriver.h"
#include "tests/ui/ModalDriver.h"
#include "ui/dialogs/FrameDialogRunner.h"
#include "ui/forms/FormPage.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/TrowlDoc.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::string Dump(CMainFrame* frame)
{
    CTrowlListView* list = frame->ListView();
    std::string out;
    CSearchInfo info;
    if (frame->GetDocument()->AVSet()->GetSearchInfo("Road search", &info))
        out += "status: " + info.status + "\n";
    for (int row = 0; row < list->RowCount(); ++row)
        out += list->CellText(row, 0).toStdString() + "\n";
    return out;
}

TEST(WizardRoad, FirstStartWizardMakesAndStartsASearch)
{
    RoadEnvironment road;
    std::string error;
    ASSERT_TRUE(road.Start(error)) << error;
    OwnFixtureServer server;
    ASSERT_TRUE(server.Start());
    {
        // Only the query URL is set beforehand: no "Version" yet, so this is the first start.
        auto settings = *qs::OpenRegKey(qs::SettingsStore::Instance(), kSettingsSection, true);
        qs::WriteRegString(settings, "AltaVistaQueryURL", server.Url("/page/av-wizard"));
    }

    qs::ScriptedPrompts prompts; // any message box would be a fault on this road
    qs::ScopedPrompts promptRegistration(&prompts);
    bool finished = false;
    WhenModal("Create a Search Wizard", [&](QWidget* w) {
        auto* wizard = static_cast<CFormSheet*>(w);
        FormDriver form(wizard);
        form.Click("next");
        form.Fill("SearchName", "Road search");
        form.Fill("SearchDescription", "found on the road");
        form.Click("next");
        form.Fill("SearchSimpleKeywords", "alpha beta");
        form.Click("next"); // Refine Search
        form.Click("next"); // Search Filters
        form.Click("next"); // Search History
        form.Fill("SearchMaxDays", "1");
        form.Fill("SearchMaxHits", "40");
        form.Click("next"); // AutoSearch
        form.Click("next"); // Done!
        EXPECT_EQ(wizard->ActivePage()->Title(), "Done!");
        EXPECT_TRUE(form.IsChecked("StartWhenFinished"));
        form.Click("finish");
        finished = true;
    });
    CTrowlApp trowl;
    // The dialogs go through the frame's seam, as the program's main() sets it up.
    CFrameDialogRunner dialogs([&trowl] { return trowl.MainFrame(); });
    ScopedDialogRunner dialogRegistration(&dialogs);
    CMainFrame* frame = OpenMainWindow(trowl);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(trowl.WasFirstRun());

    ASSERT_TRUE(SelectSearch(frame, kTreeAVSearch, "Road search"));
    CTrowlListView* list = frame->ListView();
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->RowCount() == 3; }, 30000)) << Dump(frame);
    EXPECT_GE(RowWith(list, "Second hit"), 0) << Dump(frame);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !frame->GetDocument()->AVSet()->IsSearchStarted("Road search"); }, 30000))
        << Dump(frame);

    // Search > Properties shows what the wizard took.
    bool shown = false;
    WhenModal("Search Properties", [&](QWidget* w) {
        auto* sheet = static_cast<CFormSheet*>(w);
        FormDriver form(sheet);
        EXPECT_EQ(form.Text("SearchName"), "Road search");
        EXPECT_TRUE(form.Find<QLineEdit>("SearchName")->isReadOnly());
        EXPECT_EQ(form.Text("SearchDescription"), "found on the road");
        EXPECT_TRUE(form.IsChecked("SearchQueryType0"));
        EXPECT_TRUE(sheet->SetActivePage(1));
        EXPECT_EQ(form.Text("SearchSimpleKeywords"), "alpha beta");
        EXPECT_TRUE(sheet->SetActivePage(5));
        EXPECT_EQ(form.Text("SearchMaxDays"), "1");
        EXPECT_EQ(form.Text("SearchMaxHits"), "40");
        EXPECT_TRUE(sheet->SetActivePage(6));
        EXPECT_EQ(form.Text("RawQuery"), "alpha AND beta");
        form.Click("cancel");
        shown = true;
    });
    ASSERT_TRUE(RunFromMenu(frame, "&Search", Qt::Key_S, "&Properties...", Qt::Key_P));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown; }, 10000));

    // Server > Properties on the web-search kind is the engine dialog: it sets the query URL.
    bool engine = false;
    WhenModal("AltaVista Search Engine Properties", [&](QWidget* w) {
        FormDriver form(w);
        EXPECT_EQ(form.Text("AltaVistaQueryURL").toStdString(), server.Url("/page/av-wizard"));
        form.Fill("AltaVistaQueryURL", " Search.Example.ORG/cgi-bin/Query?pg=aq");
        form.Click("ok");
        engine = true;
    });
    ASSERT_TRUE(RunFromMenu(frame, "Se&rver", Qt::Key_R, "&Properties...", Qt::Key_P));
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine; }, 10000));
    EXPECT_EQ(frame->Settings().AltaVistaQueryURL, "http://search.example.org/cgi-bin/Query");

    const QImage image = frame->grab().toImage();
    const std::filesystem::path shot = std::filesystem::path(QS_BINARY_DIR) / "road" / "wizard-road.png";
    std::filesystem::create_directories(shot.parent_path());
    EXPECT_TRUE(image.save(QString::fromStdString(shot.string())));
    EXPECT_TRUE(prompts.Texts().empty()) << prompts.Texts().front();
    frame->close();
}

} // namespace
