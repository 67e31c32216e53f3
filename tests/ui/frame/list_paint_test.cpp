// The list pane on a real X server is never left unpainted (black) behind a modal dialog: on the
// first start behind the creation wizard, and behind the dialogs opened later (the Search menu's
// wizard and sheet, Server > Add, the tree's Feedback node) while the main window is resized.
// The screen is read back from the X server itself.

#include "ui/RoadSupport.h"

#include "ui/frame/MainFrameCommands.h"

#include <QScreen>

#include <gtest/gtest.h>

namespace {

// How much of the list pane the screen shows black, over the pane's area outside the dialog.
// Text and row images are black too, but cover a small share of the pane (under 1%).
struct BlackFigures
{
    int pixels = 0;
    int black = 0;
    double Share() const { return pixels ? double(black) / pixels : 0.0; }
    std::string Text() const { return std::to_string(black) + " of " + std::to_string(pixels) + " pixels black"; }
};

BlackFigures ReadListPane(CMainFrame* frame, QWidget* dialog)
{
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    CTrowlListView* list = frame->ListView();
    const QRect pane = QRect(list->mapToGlobal(QPoint(0, 0)), list->size()) & screen.rect();
    const QRect covered = dialog ? dialog->frameGeometry() : QRect();
    BlackFigures f;
    for (int y = pane.top(); y <= pane.bottom(); ++y) {
        for (int x = pane.left(); x <= pane.right(); ++x) {
            if (covered.contains(x, y))
                continue;
            ++f.pixels;
            if ((screen.pixel(x, y) & 0xffffff) == 0)
                ++f.black;
        }
    }
    return f;
}

constexpr double kMostBlack = 0.05;

// The pane once the window had time to paint it (an unpainted pane stays black).
BlackFigures MeasureListPane(CMainFrame* frame, QWidget* dialog)
{
    BlackFigures f;
    (void)QTest::qWaitFor([&] { return (f = ReadListPane(frame, dialog)).Share() < kMostBlack; }, 10000);
    return f;
}

// Runs `step` on the next modal dialog, inside its own event loop, and closes it.
void WhenAnyModal(std::function<void(QWidget*)> step)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step = std::move(step)] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        step(modal);
        modal->reject();
    });
    timer->start();
}

TEST(ListPaint, NoBlackPaneBehindAModalDialog)
{
    RoadEnvironment road;
    std::string error;
    ASSERT_TRUE(road.Start(error)) << error;
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptRegistration(&prompts);

    // The first start: the wizard opens over a window that has not painted yet.
    BlackFigures first;
    bool seen = false;
    RoadProgram program;
    WhenAnyModal([&](QWidget* wizard) {
        EXPECT_EQ(wizard->windowTitle(), "Create a Search Wizard");
        CMainFrame* frame = program.App().MainFrame();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame, 10000));
        first = MeasureListPane(frame, wizard);
        seen = true;
    });
    CMainFrame* frame = program.Open();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(seen);
    ASSERT_GT(first.pixels, 10000) << "the wizard hides the list pane";
    EXPECT_LT(first.Share(), kMostBlack) << first.Text();
    std::cout << "first start, behind the wizard: " << first.Text() << "\n";

    // Dialogs opened later, with the window made larger while they are open: the pane grows and
    // must paint its new part.
    const struct
    {
        const char* name;
        int treeKind;
        int command; // 0: the tree selection opens the dialog
    } cases[] = {
        {"Search > Wizard", kTreeAVSearches, ID_SEARCH_WIZARD},
        {"Search > Create", kTreeAVSearches, ID_SEARCH_CREATE},
        {"Server > Add", kTreeServers, ID_SERVER_ADD},
        {"the tree's Feedback node", kTreeFeedback, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame->TreeView()->setCurrentItem(TreeNode(frame, kTreeEventLog));
        BlackFigures behind;
        seen = false;
        WhenAnyModal([&](QWidget* dialog) {
            frame->resize(frame->width() + 60, frame->height() + 40);
            behind = MeasureListPane(frame, dialog);
            seen = true;
        });
        QTreeWidgetItem* node = TreeNode(frame, c.treeKind);
        ASSERT_NE(node, nullptr);
        frame->TreeView()->setCurrentItem(node);
        if (c.command)
            frame->RunCommand(c.command);
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen; }, 10000));
        EXPECT_LT(behind.Share(), kMostBlack) << behind.Text();
        std::cout << c.name << ", window resized behind the dialog: " << behind.Text() << "\n";
    }
    EXPECT_TRUE(prompts.Texts().empty()) << prompts.Texts().front();
    frame->close();
}

} // namespace
