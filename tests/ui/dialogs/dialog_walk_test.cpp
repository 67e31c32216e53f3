// Every dialog, property sheet and wizard of the program, opened the way the program opens it and
// looked at page by page: a label that shows its "&" (it has no buddy), a mnemonic letter used
// twice in one view, a window narrower than its title bar needs, and a sheet or wizard whose size
// or buttons change from page to page.
#include "ui/FormDriver.h"
#include "ui/UiTestSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/core/DialogRunner.h"
#include "search/mail/OutgoingArticle.h"
#include "search/mail/OutgoingMessage.h"
#include "search/news/NNTPNewsSearchDef.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/news/NNTPNewsServer.h"
#include "search/web/AVNewsSearchDef.h"
#include "search/web/AVNewsSearchSet.h"
#include "ui/dialogs/FindDialog.h"
#include "ui/dialogs/FrameDialogRunner.h"
#include "ui/forms/FormPage.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/MainFrameCommands.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The walk runs on a screen of 1,024 x 768 (the offscreen platform's own is smaller), set before
// the application is made.
const bool kWalkScreen = [] {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM",
                "offscreen:configfile=" QS_SOURCE_DIR "/tests/ui/dialogs/walk_screen.json");
    return true;
}();

// What a title bar takes beside its title; the window manager does not tell it, and offscreen
// there is none: a window icon and three buttons of about 24 pixels each, and 16 pixels of frame
// and padding on either side.
constexpr int kTitleBarAllowance = 4 * 24 + 2 * 16;

// One view of a dialog: a dialog, or one page of a sheet or wizard with the sheet's own buttons.
struct View
{
    std::string dialog; // the walk's name for it
    int page = 0;       // the page shown (0 for a dialog of one page)
    std::string pageTitle;
    QDialog* window = nullptr;
};
using Visit = std::function<void(const View&)>;

// Fills what the shown page needs before it can be left: a new search's name.
void FillForLeaving(CFormSheet& sheet)
{
    for (auto* name : sheet.ActivePage()->findChildren<QLineEdit*>(QStringLiteral("SearchName")))
        if (name->isVisible() && !name->isReadOnly() && name->text().isEmpty())
            FormDriver(&sheet).Fill(QStringLiteral("SearchName"), QStringLiteral("Walked"));
}

// Shows every page of a sheet or wizard in turn (a dialog has one view) to `visit`.
void VisitViews(const std::string& name, QDialog* window, const Visit& visit)
{
    auto* sheet = qobject_cast<CFormSheet*>(window);
    const int pages = sheet ? sheet->PageCount() : 1;
    for (int i = 0; i < pages; ++i) {
        if (sheet && i > 0) {
            FillForLeaving(*sheet);
            ASSERT_TRUE(sheet->SetActivePage(i)) << name << ": page " << i - 1 << " was not left";
        }
        QTest::qWait(20); // the layout settles
        visit({name, i, sheet ? sheet->ActivePage()->Title().toStdString() : "", window});
    }
}

// Runs `open`, which shows a modal dialog and returns when it ended; `walk` gets the dialog once it
// is up, and the dialog is cancelled after it. Nothing shown fails.
void WalkModal(const std::string& name, const std::function<void()>& open,
               const std::function<void(QDialog*)>& walk)
{
    QWidget* below = QApplication::activeModalWidget();
    bool seen = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || modal == below)
            return;
        timer.stop();
        seen = true;
        QPointer<QDialog> shown(modal);
        walk(modal);
        if (shown && shown->isVisible())
            shown->reject();
    });
    timer.start();
    open();
    timer.stop();
    EXPECT_TRUE(seen) << name << " showed no dialog";
}

class DialogWalk : public ::testing::Test
{
protected:
    DialogWalk()
    {
        EnsureApp();
        fs::create_directories(home.Dir() + "Cache/AVNews");
        fs::create_directories(home.Dir() + "Cache/NNTPNews");
        store.SetValue("NNTPNews\\Servers\\news.example", "ServerUsername", {qs::RegType::String, ""});
        std::ofstream(home.Dir() + "Cache/NNTPNews/news.example.groups", std::ios::binary)
            << "quill.test\r\nquill.test.other\r\n";
        frame = std::make_unique<CMainFrame>(store, home.Dir());
        frame->resize(800, 600);
        frame->show();
        avSet = std::make_unique<CAVNewsSearchSet>(store);
        newsSet = std::make_unique<CNNTPNewsSearchSet>(store);
    }
    ~DialogWalk() override
    {
        avSet.reset();
        newsSet.reset();
        frame.reset();
    }

    struct Entry
    {
        std::string name;
        std::function<void()> open;                // shows it modally
        std::function<void(QDialog*)> within = {}; // a dialog opened from this one, walked too
    };

    // The dialogs the search core asks for, opened through the program's runner. The switch has
    // no default: a new kind does not build (-Wswitch is an error) until it is walked here.
    std::optional<std::vector<Entry>> SeamDialogs(DialogKind kind)
    {
        switch (kind) {
        case DialogKind::SearchCreate:
        case DialogKind::SearchProperties:
        case DialogKind::SearchWizard:
            return SearchSheets(kind);
        case DialogKind::EngineProperties:
            return std::vector<Entry>{{"engine properties", [this] {
                                           EngineDialogRequest r;
                                           r.set = avSet.get();
                                           runner.Run(r);
                                       }}};
        case DialogKind::ServerProperties:
            return std::vector<Entry>{{"server properties", [this] {
                                           CNNTPNewsServer server(walkedServer);
                                           ServerDialogRequest r;
                                           r.server = &server;
                                           r.set = newsSet.get();
                                           runner.Run(r);
                                       }}};
        case DialogKind::GroupSelect:
            return std::vector<Entry>{{"newsgroup selection", [this] {
                                           GroupSelectRequest r;
                                           r.set = newsSet.get();
                                           r.server = walkedServer;
                                           r.groups = {walkedGroup};
                                           runner.Run(r);
                                       }}};
        case DialogKind::MailReply:
            return std::vector<Entry>{{"mail reply", [this] {
                                           COutgoingMessage message;
                                           MailReplyRequest r;
                                           r.message = &message;
                                           runner.Run(r);
                                       }}};
        case DialogKind::NewsPost:
            return std::vector<Entry>{{"news post", [this] {
                                           COutgoingArticle article;
                                           NewsPostRequest r;
                                           r.article = &article;
                                           runner.Run(r);
                                       }}};
        case DialogKind::NewsLogin:
            return std::vector<Entry>{{"news login", [this] {
                                           NewsLoginRequest r;
                                           r.server = walkedServer;
                                           runner.Run(r);
                                       }}};
        }
        return std::nullopt; // past the last kind
    }

    // The sheets of both search kinds (the news servers have no wizard), on definitions whose
    // pages can be left: only a new search's name is typed.
    std::vector<Entry> SearchSheets(DialogKind kind)
    {
        const bool creating = kind != DialogKind::SearchProperties;
        std::vector<Entry> entries;
        entries.push_back({std::string("web search: ") + SearchSheetTitle(kind), [this, kind, creating] {
                               CAVNewsSearchDef def;
                               def.name = creating ? "" : "Walked";
                               def.keywords = "alpha beta";
                               AVSearchSheetRequest r(kind, &def, avSet.get());
                               runner.Run(r);
                           }});
        if (kind != DialogKind::SearchWizard)
            entries.push_back({std::string("news search: ") + SearchSheetTitle(kind), [this, creating, kind] {
                                   CNNTPNewsSearchDef def;
                                   def.name = creating ? "" : "Walked";
                                   def.server = newsSet->FindServer(walkedServer);
                                   def.groups.Add(walkedGroup);
                                   def.subjectWords = "table";
                                   NNTPSearchSheetRequest r(kind, &def, newsSet.get());
                                   runner.Run(r);
                               }});
        return entries;
    }

    // The dialogs of the menus, opened by their commands; the proxy login from the proxy setup.
    std::vector<Entry> MenuDialogs()
    {
        auto command = [this](int id) { return [this, id] { EXPECT_TRUE(frame->RunCommand(id)) << id; }; };
        return {
            {"general preferences", command(ID_OPTIONS_GENERAL)},
            {"proxy setup", command(ID_OPTIONS_PROXY),
             [this](QDialog* setup) {
                 FormDriver form(setup);
                 form.Check(QStringLiteral("UseProxy1"));
                 WalkModal(
                     "proxy authentication", [&] { form.Click(QStringLiteral("ProxyAuthentication")); },
                     [&](QDialog* d) { VisitViews("proxy authentication", d, m_visit); });
             }},
            {"browser setup", command(ID_OPTIONS_BROWSER)},
            {"mail and news setup", command(ID_OPTIONS_MAIL_NEWS)},
            {"feedback", command(ID_HELP_FEEDBACK)},
            {"about", command(ID_APP_ABOUT)},
        };
    }

    // Every view of every dialog to `visit`.
    void WalkAll(Visit visit)
    {
        m_visit = std::move(visit);
        std::vector<Entry> entries = MenuDialogs();
        for (int k = 0;; ++k) {
            std::optional<std::vector<Entry>> seam = SeamDialogs(static_cast<DialogKind>(k));
            if (!seam)
                break;
            ASSERT_FALSE(seam->empty()) << "dialog kind " << k << " is not walked";
            entries.insert(entries.end(), seam->begin(), seam->end());
        }
        for (const Entry& e : entries)
            WalkModal(e.name, e.open, [&](QDialog* d) {
                VisitViews(e.name, d, m_visit);
                if (e.within)
                    e.within(d);
            });
        // The modeless Find dialog of the article pane and the list.
        CFindDialog find(frame.get(), {});
        find.show();
        VisitViews("find", &find, m_visit);
    }

    TempHome home;
    qs::SettingsStore store{home.Dir() + "settings.db"};
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};
    std::unique_ptr<CMainFrame> frame;
    CFrameDialogRunner runner{[this] { return frame.get(); }};
    std::unique_ptr<CAVNewsSearchSet> avSet;
    std::unique_ptr<CNNTPNewsSearchSet> newsSet;
    // The stored server and group the news dialogs are opened on.
    std::string walkedServer = "news.example";
    std::string walkedGroup = "quill.test";

private:
    Visit m_visit;
};

std::string S(const QString& s)
{
    return s.toStdString();
}

std::string Where(const View& v)
{
    return v.dialog + (v.pageTitle.empty() ? "" : " / " + v.pageTitle);
}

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

// The names a user may store at their longest: a 251-character server name (a host name of four
// labels) and a group name as long.
class LongNameWalk : public DialogWalk
{
protected:
    LongNameWalk()
    {
        const std::string label(62, 'q');
        walkedServer = "news." + label + "." + label + "." + label + "." + std::string(49, 'x') + ".example";
        walkedGroup = "alt." + label + "." + label + "." + label + "." + std::string(62, 'g');
        store.DeleteKey("NNTPNews\\Servers\\news.example"); // the long one is the only server
        store.SetValue("NNTPNews\\Servers\\" + walkedServer, "ServerUsername", {qs::RegType::String, ""});
        std::ofstream(home.Dir() + "Cache/NNTPNews/" + walkedServer + ".groups", std::ios::binary)
            << walkedGroup << "\r\nquill.test\r\n";
        newsSet = std::make_unique<CNNTPNewsSearchSet>(store); // reads the servers now stored
    }
};

std::string SizeText(const QSize& size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// Every view fits the screen's available area, its layout asks for no more, and its buttons are
// on the screen; a box showing one of the long names elides it and holds it whole in its tooltip.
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
        const QRect frame = v.window->frameGeometry();
        if (!screen.contains(frame))
            off.push_back(Where(v) + ": " + SizeText(frame.size()) + " at " + std::to_string(frame.x()) +
                          "," + std::to_string(frame.y()));
        if (const QSize asks = v.window->minimumSizeHint();
            asks.width() > screen.width() || asks.height() > screen.height())
            off.push_back(Where(v) + ": its layout asks for " + SizeText(asks));
        for (QPushButton* b : v.window->findChildren<QPushButton*>()) {
            const QRect at(b->mapToGlobal(QPoint(0, 0)), b->size());
            if (b->isVisibleTo(v.window) && !screen.contains(at))
                off.push_back(Where(v) + ": \"" + S(b->text()) + "\" at " + std::to_string(at.x()) + "," +
                              std::to_string(at.y()));
        }
        for (QComboBox* box : v.window->findChildren<QComboBox*>()) {
            if (!box->isVisibleTo(v.window) || !names.contains(box->currentText()))
                continue;
            ++boxes;
            if (box->toolTip() != box->currentText())
                off.push_back(Where(v) + ": " + S(box->objectName()) + " has no tooltip with the whole name");
        }
    });
    EXPECT_GT(views, 30u);
    EXPECT_EQ(boxes, 4u); // server and groups on both news search sheets
    EXPECT_EQ(off, std::vector<std::string>{});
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
