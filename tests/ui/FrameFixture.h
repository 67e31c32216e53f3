#pragma once
// A main window over test sets of type Set (FakeSearchSet or a kind of it), in a home of its own,
// with its prompts scripted; each test fills the sets with its own searches and hits.

#include "TreeNode.h"
#include "UiTestSupport.h"

#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"
#include "ui/frame/TrowlView.h"

#include <QSize>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

template <class Set> class FrameFixture : public ::testing::Test
{
public:
    // Fills a set as it is made.
    using Fill = std::function<void(Set&)>;

    void SetUp() override
    {
        EnsureApp();
        store = std::make_unique<qs::SettingsStore>(home.Dir() + "settings.db");
    }
    // The window goes before the settings it writes to.
    void TearDown() override
    {
        frame.reset();
        store.reset();
    }

    // Opens the window over a web search set and a news server set filled by `fillAv` and `fillNews`
    // (an empty fill: that kind of set is absent), sized to `size` unless it is empty, and when
    // `active` waited for as the active window (shortcuts and accelerators need it).
    void OpenFrame(const Fill& fillAv, const Fill& fillNews, QSize size = {}, bool active = false)
    {
        frame = std::make_unique<CMainFrame>(*store, home.Dir());
        doc = frame->GetDocument();
        doc->SetSetFactories(Factory("AltaVista News Search", av, fillAv),
                             Factory("News Server Search", news, fillNews));
        if (!size.isEmpty())
            frame->resize(size);
        frame->show();
        if (active) {
            frame->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        }
        doc->StartSearchSets();
        tree = frame->TreeView();
        list = frame->ListView();
        article = frame->ArticleView();
    }

    QTreeWidgetItem* Node(int kind, const QString& label = {}) { return TreeNode(frame.get(), kind, label); }

    TempHome home;
    std::unique_ptr<qs::SettingsStore> store;
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptRegistration{&prompts};
    std::unique_ptr<CMainFrame> frame;
    CTrowlDoc* doc = nullptr;
    CTrowlTreeView* tree = nullptr;
    CTrowlListView* list = nullptr;
    CTrowlView* article = nullptr;
    Set* av = nullptr;
    Set* news = nullptr;

private:
    // Makes the set named `name`, kept in `made`, and fills it; none without a fill.
    static CTrowlDoc::SetFactory Factory(const char* name, Set*& made, const Fill& fill)
    {
        if (!fill)
            return {};
        return [name, &made, fill] {
            auto s = std::make_unique<Set>(name);
            made = s.get();
            fill(*s);
            return s;
        };
    }
};
