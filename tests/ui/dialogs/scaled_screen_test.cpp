// The program on a 1,920 x 1,080 screen scaled by 2, which its windows see as 960 x 540: every
// dialog fits with its buttons and keeps its controls' sizes (a page taller than the screen
// scrolls), the long names' tooltips wrap within the screen, and the main window comes back with
// its frame on the screen.
#include "tests/ui/dialogs/DialogWalk.h"

#include "search/settings/GeneralSettings.h"
#include "ui/forms/ScreenFit.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Set before the application is made.
const bool kScaledScreen = [] {
    qputenv("QT_SCALE_FACTOR", "2");
    return UseOffscreenScreens("ui/dialogs/scaled_screen.json");
}();

QRect ScreenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST_F(LongNameWalk, EveryDialogFitsTheScaledScreenWithItsButtonsAndControlSizes)
{
    ASSERT_EQ(ScreenArea().size(), QSize(960, 540));
    const QStringList names = {QString::fromStdString(walkedServer), QString::fromStdString(walkedGroup)};
    std::vector<std::string> off;
    size_t views = 0, boxes = 0;
    WalkAll([&](const View& v) {
        ++views;
        boxes += FitProblems(v, ScreenArea(), names, off);
    });
    EXPECT_GT(views, 30u);
    EXPECT_EQ(boxes, 4u);
    EXPECT_TRUE(off.empty()) << Listed(off);
}

// A page that scrolls brings the field that takes the focus into view: here the one a refused OK
// sends the user back to, at the page's foot while the page shows its head.
TEST_F(DialogWalk, APageThatScrollsShowsTheFieldARefusalFocuses)
{
    bool walked = false;
    WalkModal(
        "mail and news setup", [this] { EXPECT_TRUE(frame->RunCommand(ID_OPTIONS_MAIL_NEWS)); },
        [&](QDialog* dialog) {
            walked = true;
            auto* scroller = dialog->findChild<QScrollArea*>(QStringLiteral("pageScroller"));
            ASSERT_NE(scroller, nullptr) << "the page does not scroll";
            FormDriver form(dialog);
            form.Fill(QStringLiteral("WrapReplyWidth"), QStringLiteral("0"));
            scroller->verticalScrollBar()->setValue(0);
            form.Click(QStringLiteral("ok"));
            // The refusal hands the field the focus, which it holds once the dialog is active.
            QWidget* width = form.Find(QStringLiteral("WrapReplyWidth"));
            ASSERT_TRUE(QTest::qWaitFor([width] { return width->hasFocus(); }, 60000));
            const QRect shown(width->mapTo(scroller->viewport(), QPoint(0, 0)), width->size());
            EXPECT_TRUE(scroller->viewport()->rect().contains(shown))
                << "field at " << shown.y() << ", view " << scroller->viewport()->height() << " high";
        });
    EXPECT_TRUE(walked);
}

// Stored rectangles (the window's inside, as saved) that do not fit the scaled screen, or do, and
// the first start with none stored.
TEST(ScaledScreen, MainWindowIsRestoredWithItsFrameOnTheScreen)
{
    EnsureApp();
    ASSERT_EQ(ScreenArea().size(), QSize(960, 540));
    struct Row
    {
        const char* what;
        std::optional<QRect> stored;
        bool kept; // fits with its frame: comes back as it was
    } rows[] = {
        {"saved on a larger screen, at the top", QRect(0, 0, 800, 600), false},
        {"wider and taller than the screen", QRect(40, 30, 1200, 900), false},
        {"its title bar above the screen", QRect(100, 5, 400, 300), false},
        {"past the bottom right corner", QRect(700, 400, 400, 300), false},
        {"left of the screen", QRect(-300, 100, 400, 300), false},
        {"fits with its frame", QRect(100, 80, 600, 400), true},
        {"first start", std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempHome home;
        qs::SettingsStore store{home.Dir() + "settings.db"};
        CMainFrame frame(store, home.Dir());
        if (row.stored)
            frame.ChangeSettings([&](GeneralSettings& s) {
                s.WindowPosX = row.stored->x();
                s.WindowPosY = row.stored->y();
                s.WindowWidth = row.stored->width();
                s.WindowHeight = row.stored->height();
            });
        frame.ShowInitial();
        QApplication::processEvents();
        const QRect inside = frame.geometry();
        const std::string shown = "inside " + SizeText(inside.size()) + " at " + std::to_string(inside.x()) +
                                  "," + std::to_string(inside.y());
        // Where the window manager places a window of its own choosing, only its size is ours.
        const QRect withFrame = inside.marginsAdded(kWindowFrameMargins);
        if (row.stored) {
            EXPECT_TRUE(ScreenArea().contains(withFrame)) << shown;
        } else {
            EXPECT_LE(withFrame.height(), ScreenArea().height()) << shown;
            EXPECT_LE(withFrame.width(), ScreenArea().width()) << shown;
        }
        if (row.kept) {
            EXPECT_EQ(inside, *row.stored);
        }
        frame.close();
    }
}

} // namespace
