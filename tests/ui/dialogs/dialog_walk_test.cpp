// Every dialog, property sheet and wizard of the program, opened the way the program opens it and
// looked at page by page: a label that shows its "&" (it has no buddy), a mnemonic letter used
// twice in one view, a window narrower than its title bar needs, and a sheet or wizard whose size
// or buttons change from page to page.
#include "tests/ui/dialogs/DialogWalk.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The walk runs on a screen of 1,024 x 768.
const bool kWalkScreen = UseOffscreenScreens("ui/dialogs/walk_screen.json");

// What a title bar takes beside its title; the window manager does not tell it, and offscreen
// there is none: a window icon and three buttons of about 24 pixels each, and 16 pixels of frame
// and padding on either side.
constexpr int kTitleBarAllowance = 4 * 24 + 2 * 16;

// A label's text is shown as rich text (where "&" starts an entity, not a mnemonic).
bool IsRichText(const QLabel* label)
{
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

TEST_F(DialogWalk, NoLabelShowsItsAmpersandAndNoMnemonicServesTwoControls)
{
    std::vector<std::string> problems;
    size_t views = 0;
    WalkAll([&](const View& v) {
        ++views;
        std::map<QString, QString> used; // mnemonic key -> the text that has it
        auto take = [&](const QString& text) {
            const QKeySequence key = QKeySequence::mnemonic(text);
            if (key.isEmpty())
                return;
            auto [at, fresh] = used.emplace(key.toString(), text);
            if (!fresh)
                problems.push_back(Where(v) + ": " + S(key.toString()) + " in \"" + S(at->second) +
                                   "\" and \"" + S(text) + "\"");
        };
        for (QWidget* w : v.window->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(v.window))
                continue;
            if (auto* label = qobject_cast<QLabel*>(w)) {
                if (IsRichText(label) || QKeySequence::mnemonic(label->text()).isEmpty())
                    continue;
                if (!label->buddy())
                    problems.push_back(Where(v) + ": \"" + S(label->text()) + "\" has no buddy");
                else
                    take(label->text());
            } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                take(button->text());
            } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
                take(box->title());
            } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
                for (int i = 0; i < tabs->count(); ++i)
                    take(tabs->tabText(i));
            }
        }
    });
    EXPECT_GT(views, 30u);
    EXPECT_EQ(problems, std::vector<std::string>{});
}

TEST_F(DialogWalk, SheetsAndTheWizardKeepTheirSizeAndButtonsOnEveryPage)
{
    // The window's size and its own buttons left to right, as the first page showed them.
    struct Frame
    {
        QSize size;
        std::vector<QRect> buttons;
        bool operator==(const Frame&) const = default;
    };
    auto frameOf = [](QDialog* window) {
        Frame f{window->size(), {}};
        for (QPushButton* b : window->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
            if (b->isVisibleTo(window))
                f.buttons.push_back(b->geometry());
        std::sort(f.buttons.begin(), f.buttons.end(),
                  [](const QRect& a, const QRect& b) { return a.x() < b.x(); });
        return f;
    };
    auto text = [](const Frame& f) {
        std::string s =
            std::to_string(f.size.width()) + "x" + std::to_string(f.size.height()) + ", buttons at";
        for (const QRect& r : f.buttons)
            s += " " + std::to_string(r.x()) + "," + std::to_string(r.y());
        return s;
    };
    std::map<std::string, Frame> first;
    std::vector<std::string> moved;
    size_t sheets = 0;
    WalkAll([&](const View& v) {
        if (!qobject_cast<CFormSheet*>(v.window) || qobject_cast<CFormSheet*>(v.window)->PageCount() < 2)
            return;
        const Frame now = frameOf(v.window);
        if (v.page == 0) {
            first[v.dialog] = now;
            ++sheets;
        } else if (!(now == first[v.dialog])) {
            moved.push_back(Where(v) + ": " + text(now) + " (first page: " + text(first[v.dialog]) + ")");
        }
    });
    EXPECT_EQ(sheets, 5u); // both kinds' Create and Properties, and the wizard
    EXPECT_EQ(moved, std::vector<std::string>{});
}

TEST_F(DialogWalk, EveryDialogIsAsWideAsItsTitleBarNeeds)
{
    const QFontMetrics metrics(QApplication::font());
    std::vector<std::string> narrow;
    WalkAll([&](const View& v) {
        const QString title = v.window->windowTitle();
        EXPECT_FALSE(title.isEmpty()) << Where(v);
        const int needed = metrics.horizontalAdvance(title) + kTitleBarAllowance;
        if (v.window->width() < needed)
            narrow.push_back(Where(v) + ": \"" + S(title) + "\" needs " + std::to_string(needed) + ", is " +
                             std::to_string(v.window->width()));
    });
    EXPECT_EQ(narrow, std::vector<std::string>{});
}

// Every view fits the screen with its buttons and its controls' sizes, without scrolling; a box
// showing one of the long names elides it and holds it whole in a tooltip that wraps within the
// screen.
TEST_F(LongNameWalk, EveryDialogFitsTheScreenWithItsButtons)
{
    ASSERT_EQ(walkedServer.size(), 251u);
    ASSERT_TRUE(newsSet->FindServer(walkedServer));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(1024, 768));
    const QStringList names = {QString::fromStdString(walkedServer), QString::fromStdString(walkedGroup)};
    std::vector<std::string> off;
    size_t views = 0, boxes = 0;
    WalkAll([&](const View& v) {
        ++views;
        boxes += FitProblems(v, screen, names, off);
        if (v.window->findChild<QScrollArea*>(QStringLiteral("pageScroller")))
            off.push_back(Where(v) + " scrolls, though it fits");
    });
    EXPECT_GT(views, 30u);
    EXPECT_EQ(boxes, 4u); // server and groups on both news search sheets
    EXPECT_TRUE(off.empty()) << Listed(off);
}

// ---- the walk as a screen reader meets it ------------------------------------------------------

// The titled group the bridge shows a control in: its nearest ancestor that the bridge reads as a
// grouping with a name; null when there is none below the window.
QAccessibleInterface* TitledGroup(const QWidget* control, const QWidget* window)
{
    for (QWidget* w = control->parentWidget(); w && w != window; w = w->parentWidget()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (iface && iface->role() == QAccessible::Grouping && !iface->text(QAccessible::Name).isEmpty())
            return iface;
    }
    return nullptr;
}

// Whether the bridge's name for a control is its own: an explicit name, a label whose buddy it is,
// or its own text. A field that has none of these is read by the title of the group box around it,
// which names the group, not the field.
bool HasOwnName(QWidget* control, QAccessibleInterface* iface)
{
    if (!control->accessibleName().isEmpty())
        return true;
    // Qt counts a group box around the control among its labels too: only a label names it.
    for (const auto& [label, relation] : iface->relations(QAccessible::Label))
        if (label && qobject_cast<QLabel*>(label->object()) && !label->text(QAccessible::Name).isEmpty())
            return true;
    const QString name = iface->text(QAccessible::Name);
    if (name.isEmpty())
        return false;
    auto* box = qobject_cast<QGroupBox*>(control->parentWidget());
    return !box || name != QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name);
}

TEST_F(DialogWalk, EveryControlHasANameOfItsOwnThatNoOtherControlOfItsViewShares)
{
    std::vector<std::string> problems;
    size_t controls = 0;
    WalkAll([&](const View& v) {
        struct Seen
        {
            QWidget* control;
            QAccessibleInterface* group;
        };
        std::map<std::pair<QString, int>, std::vector<Seen>> byName; // (name, role) -> controls
        for (QWidget* w : v.window->findChildren<QWidget*>()) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            if (!w->isVisibleTo(v.window) || !iface || !iface->state().focusable)
                continue;
            ++controls;
            const QString name = iface->text(QAccessible::Name);
            const std::string what = S(w->metaObject()->className()) + " \"" + S(w->objectName()) + "\"";
            if (!HasOwnName(w, iface)) {
                problems.push_back(Where(v) + ": " + what + " has no name" +
                                   (name.isEmpty() ? "" : " but its group's \"" + S(name) + "\""));
                continue;
            }
            byName[{name, int(iface->role())}].push_back({w, TitledGroup(w, v.window)});
        }
        for (const auto& [key, seen] : byName) {
            // Alike by design is fine when each sits in a group of its own that names it.
            std::map<QString, int> groups;
            bool told = true;
            for (const Seen& s : seen)
                told = told && s.group && ++groups[s.group->text(QAccessible::Name)] == 1;
            if (seen.size() > 1 && !told)
                problems.push_back(Where(v) + ": " + std::to_string(seen.size()) + " controls named \"" +
                                   S(key.first) + "\" (role " + std::to_string(key.second) + ")");
        }
    });
    EXPECT_GT(controls, 200u);
    std::string all;
    for (const std::string& p : problems)
        all += "\n  " + p;
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:" << all;
}

} // namespace
