#pragma once
// The walk through every dialog, property sheet and wizard of the program, opened the way the
// program opens it and shown page by page to a visitor; and the stored names at their longest.
// A test file that walks sets the screen before the application is made.
#include "ui/FormDriver.h"
#include "ui/ModalDriver.h"
#include "ui/ShownToolTip.h"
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

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
inline void FillForLeaving(CFormSheet& sheet)
{
    for (auto* name : sheet.ActivePage()->findChildren<QLineEdit*>(QStringLiteral("SearchName")))
        if (name->isVisible() && !name->isReadOnly() && name->text().isEmpty())
            FormDriver(&sheet).Fill(QStringLiteral("SearchName"), QStringLiteral("Walked"));
}

// Shows every page of a sheet or wizard in turn (a dialog has one view) to `visit`.
inline void VisitViews(const std::string& name, QDialog* window, const Visit& visit)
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
inline void WalkModal(const std::string& name, const std::function<void()>& open,
                      const std::function<void(QDialog*)>& walk)
{
    EXPECT_TRUE(WithNextModal(open, walk)) << name << " showed no dialog";
}

class DialogWalk : public ::testing::Test
{
protected:
    DialogWalk()
    {
        EnsureApp();
        std::filesystem::create_directories(home.Dir() + "Cache/AVNews");
        std::filesystem::create_directories(home.Dir() + "Cache/NNTPNews");
        store.SetValue("NNTPNews\\Servers\\news.example", "ServerUsername", {qs::RegType::String, ""});
        std::ofstream(home.Dir() + "Cache/NNTPNews/news.example.groups", std::ios::binary)
            << "quill.test\r\nquill.test.other\r\n";
        frame = std::make_unique<CMainFrame>(store, home.Dir());
        frame->ShowInitial(); // as the program shows it: 800 x 600 where the screen has room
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
            {"print setup", command(ID_FILE_PRINT_SETUP)},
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

inline std::string S(const QString& s)
{
    return s.toStdString();
}

inline std::string Where(const View& v)
{
    return v.dialog + (v.pageTitle.empty() ? "" : " / " + v.pageTitle);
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

inline std::string SizeText(const QSize& size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// Problems one a line, after their count.
inline std::string Listed(const std::vector<std::string>& problems)
{
    std::string all = std::to_string(problems.size()) + " problems:";
    for (const std::string& p : problems)
        all += "\n  " + p;
    return all;
}

// The page scroller that `w` lies in below its window; null when none.
inline QScrollArea* ScrollingArea(const QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p))
            return area;
    return nullptr;
}

// Whether `layout` or one of the layouts in it places `w`.
inline bool Places(const QLayout* layout, const QWidget* w)
{
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w || Places(item->layout(), w))
            return true;
    }
    return false;
}

// What of the view `v` is off `screen` (the available area) or squeezed, appended to `off`: its
// frame, what its layout asks for, its own buttons (those of a page that scrolls count where the
// page can be scrolled to), a control smaller than its least size, and the tooltip of a box showing
// one of `names`, which must hold the name whole and wrap within the screen. Returns the boxes seen.
inline size_t FitProblems(const View& v, const QRect& screen, const QStringList& names,
                          std::vector<std::string>& off)
{
    const std::string where = Where(v);
    auto at = [](QPoint p) { return std::to_string(p.x()) + "," + std::to_string(p.y()); };
    const QRect frame = v.window->frameGeometry();
    if (!screen.contains(frame))
        off.push_back(where + ": " + SizeText(frame.size()) + " at " + at(frame.topLeft()));
    if (const QSize asks = v.window->minimumSizeHint();
        asks.width() > screen.width() || asks.height() > screen.height())
        off.push_back(where + ": its layout asks for " + SizeText(asks));
    for (QPushButton* b : v.window->findChildren<QPushButton*>()) {
        const QRect on(b->mapToGlobal(QPoint(0, 0)), b->size());
        if (b->isVisibleTo(v.window) && !screen.contains(on) && !ScrollingArea(b))
            off.push_back(where + ": \"" + S(b->text()) + "\" at " + at(on.topLeft()));
    }
    for (QWidget* w : v.window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(v.window) || w->isWindow() || !Places(w->parentWidget()->layout(), w))
            continue;
        // The least a layout gives it: its least size hint within its limits (none on a side
        // whose size it ignores).
        QSize least = w->minimumSizeHint().boundedTo(w->maximumSize()).expandedTo(w->minimumSize());
        if (w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
            least.setWidth(0);
        if (w->sizePolicy().verticalPolicy() == QSizePolicy::Ignored)
            least.setHeight(0);
        if (w->width() < least.width() || w->height() < least.height())
            off.push_back(where + ": " + S(w->metaObject()->className()) + " \"" + S(w->objectName()) +
                          "\" squeezed to " + SizeText(w->size()) + ", needs " + SizeText(least));
    }
    size_t boxes = 0;
    for (QComboBox* box : v.window->findChildren<QComboBox*>()) {
        if (!box->isVisibleTo(v.window) || !names.contains(box->currentText()))
            continue;
        ++boxes;
        const std::string what = where + ": " + S(box->objectName());
        if (box->toolTip() != box->currentText()) {
            off.push_back(what + " has no tooltip with the whole name");
            continue;
        }
        const QLabel* tip = ShowToolTipOf(box, box->rect().center());
        if (!tip) {
            off.push_back(what + " shows no tooltip");
            continue;
        }
        if (ShownText(*tip) != box->currentText())
            off.push_back(what + "'s tooltip shows \"" + S(ShownText(*tip)) + "\"");
        if (const QRect shown = tip->frameGeometry(); !screen.contains(shown))
            off.push_back(what + "'s tooltip is " + SizeText(shown.size()) + " at " + at(shown.topLeft()));
        QToolTip::hideText();
    }
    return boxes;
}
