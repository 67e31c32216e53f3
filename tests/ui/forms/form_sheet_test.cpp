// The page protocol of the form hosts: every page's widgets built before the sheet shows, a page
// filled when first shown, a leave step that can keep its page, OK over the shown pages in page
// order, Cancel over none, the wizard's buttons by the pages' flags, the posted focus request,
// and per-page help.
#include "ui/UiTestSupport.h"

#include "platform/Help.h"
#include "platform/Prompts.h"
#include "tests/ui/FormDriver.h"
#include "ui/forms/FormPage.h"
#include "ui/forms/FormSheet.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using Log = std::vector<std::string>;

// Records every step of the protocol as "<step> <page>".
class ProbePage : public CFormPage
{
public:
    ProbePage(const char* name, Log& log, std::string helpTopic = {}, int wizardButtons = -1)
        : CFormPage(QString::fromLatin1(name), std::move(helpTopic)), m_name(name), m_log(log),
          m_buttons(wizardButtons)
    {
    }
    bool refuseLeave = false;
    bool refuseFinish = false;
    bool postFocus = false;
    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
    QLineEdit* last = nullptr; // where a posted focus request goes

protected:
    void CreateControls() override
    {
        m_log.push_back("create " + m_name);
        auto* layout = new QVBoxLayout(this);
        first = new QLineEdit(this);
        first->setObjectName(QString::fromStdString(m_name + "first"));
        second = new QLineEdit(this);
        second->setObjectName(QString::fromStdString(m_name + "second"));
        last = new QLineEdit(this);
        last->setObjectName(QString::fromStdString(m_name + "last"));
        layout->addWidget(first);
        layout->addWidget(second);
        layout->addWidget(last);
    }
    void OnInitDialog() override { m_log.push_back("init " + m_name); }
    void OnSetActive() override
    {
        m_log.push_back("active " + m_name);
        if (m_buttons >= 0)
            SetWizardButtons(m_buttons);
        if (postFocus)
            PostInitFocus(last);
    }
    bool OnKillActive() override
    {
        m_log.push_back("kill " + m_name);
        return refuseLeave ? Refuse(first, m_name + " refuses") : true;
    }
    void OnOK() override { m_log.push_back("ok " + m_name); }
    bool OnWizardFinish() override
    {
        m_log.push_back("finish " + m_name);
        return !refuseFinish;
    }

private:
    std::string m_name;
    Log& m_log;
    int m_buttons;
};

class FormSheetTest : public ::testing::Test
{
protected:
    FormSheetTest() { EnsureApp(); }
    // The log since the last call.
    Log Take() { return std::exchange(log, {}); }

    Log log;
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};
};

TEST_F(FormSheetTest, PagesAreFilledWhenFirstShownAndALeaveStepCanKeepItsPage)
{
    CPropertySheetHost sheet(QStringLiteral("Create a Search"));
    auto* a = sheet.AddPage(new ProbePage("A", log));
    auto* b = sheet.AddPage(new ProbePage("B", log));
    auto* c = sheet.AddPage(new ProbePage("C", log));
    sheet.Start();
    // All widgets first, so that the sheet is as large as its largest page; only the page shown
    // reads what it edits.
    EXPECT_EQ(Take(), (Log{"create A", "create B", "create C", "init A", "active A"}));
    EXPECT_FALSE(b->IsCreated());
    EXPECT_EQ(sheet.TabBar()->count(), 3);
    EXPECT_EQ(sheet.windowTitle(), "Create a Search");

    // The user picks the second tab; the first page refuses: it stays, with the focus on its field.
    a->refuseLeave = true;
    sheet.TabBar()->setCurrentIndex(1);
    EXPECT_EQ(Take(), (Log{"kill A"}));
    EXPECT_EQ(sheet.ActiveIndex(), 0);
    EXPECT_EQ(sheet.TabBar()->currentIndex(), 0);
    EXPECT_FALSE(b->IsCreated());
    EXPECT_EQ(prompts.Texts(), (std::vector<std::string>{"A refuses"}));
    EXPECT_EQ(sheet.focusWidget(), a->first);

    a->refuseLeave = false;
    sheet.TabBar()->setCurrentIndex(2);
    EXPECT_EQ(Take(), (Log{"kill A", "init C", "active C"}));
    EXPECT_FALSE(b->IsCreated());
    EXPECT_EQ(sheet.focusWidget(), c->first); // a page shown anew starts at its first field

    sheet.TabBar()->setCurrentIndex(0);
    EXPECT_EQ(Take(), (Log{"kill C", "active A"})); // filled once only
}

// A page whose last field is a multi-line edit, where a plain Tab is text.
class NotesPage : public ProbePage
{
public:
    using ProbePage::ProbePage;
    QPlainTextEdit* notes = nullptr;

protected:
    void CreateControls() override
    {
        ProbePage::CreateControls();
        notes = new QPlainTextEdit(this);
        layout()->addWidget(notes);
    }
};

TEST_F(FormSheetTest, CtrlTabAndCtrlPageKeysTurnTheSheetsPagesThroughTheLeaveStep)
{
    CPropertySheetHost sheet(QStringLiteral("Search Properties"));
    auto* a = sheet.AddPage(new NotesPage("A", log));
    sheet.AddPage(new NotesPage("B", log));
    sheet.AddPage(new NotesPage("C", log));
    sheet.Start();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page; // shown after the key
    } steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_Tab, Qt::ControlModifier, 2},
        {Qt::Key_Tab, Qt::ControlModifier, 0}, // round to the first
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2}, // Ctrl+Shift+Tab as X delivers it
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {Qt::Key_PageDown, Qt::ControlModifier, 2},
        {Qt::Key_PageDown, Qt::ControlModifier, 0},
        {Qt::Key_PageUp, Qt::ControlModifier, 2},
        {Qt::Key_PageUp, Qt::ControlModifier, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key | step.modifiers).toString().toStdString());
        QWidget* field = QApplication::focusWidget();
        ASSERT_TRUE(field && sheet.ActivePage()->isAncestorOf(field));
        QTest::keyClick(field, step.key, step.modifiers);
        EXPECT_EQ(sheet.ActiveIndex(), step.page);
        EXPECT_EQ(sheet.TabBar()->currentIndex(), step.page);
    }

    // From the multi-line edit, where Tab is text, Ctrl+Tab turns the page and types nothing.
    auto* notes = static_cast<NotesPage*>(sheet.ActivePage())->notes;
    notes->setFocus();
    QTest::keyClick(notes, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(sheet.ActiveIndex(), 2);
    EXPECT_EQ(notes->toPlainText(), "");

    // The shown page's leave step runs first, and a refusal keeps the page.
    ASSERT_TRUE(sheet.SetActivePage(a));
    a->refuseLeave = true;
    Take();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(Take(), (Log{"kill A"}));
    EXPECT_EQ(sheet.ActiveIndex(), 0);
    EXPECT_EQ(sheet.TabBar()->currentIndex(), 0);
    sheet.End(DialogResult::Cancel);
}

TEST_F(FormSheetTest, OkRunsEveryShownPagesOkStepInPageOrderAndCancelRunsNone)
{
    struct Case
    {
        const char* button;
        bool refuse; // the shown page refuses to be left
        Log steps;
        bool ended;
        DialogResult result;
    };
    const Case cases[] = {
        {"ok", false, {"kill C", "ok A", "ok C"}, true, DialogResult::Ok},
        {"ok", true, {"kill C"}, false, DialogResult::Cancel},
        {"cancel", true, {}, true, DialogResult::Cancel},
    };
    for (const Case& k : cases) {
        CPropertySheetHost sheet(QStringLiteral("Search Properties"));
        sheet.AddPage(new ProbePage("A", log));
        sheet.AddPage(new ProbePage("B", log));
        auto* c = sheet.AddPage(new ProbePage("C", log));
        sheet.Start();
        ASSERT_TRUE(sheet.SetActivePage(2));
        Take();
        c->refuseLeave = k.refuse;
        FormDriver(&sheet).Click(QString::fromLatin1(k.button));
        EXPECT_EQ(Take(), k.steps) << k.button << " " << k.refuse;
        EXPECT_EQ(sheet.isVisible(), !k.ended) << k.button << " " << k.refuse;
        EXPECT_EQ(sheet.Result(), k.result) << k.button << " " << k.refuse;
    }
}

TEST_F(FormSheetTest, WizardButtonsFollowTheShownPagesFlags)
{
    CWizardHost wizard(QStringLiteral("Create a Search Wizard"));
    wizard.AddPage(new ProbePage("W1", log, {}, kWizardNext));
    auto* w2 = wizard.AddPage(new ProbePage("W2", log, {}, kWizardBack | kWizardNext));
    wizard.AddPage(new ProbePage("W3", log)); // sets nothing: keeps what it found
    auto* w4 = wizard.AddPage(new ProbePage("W4", log, {}, kWizardBack | kWizardFinish));
    FormDriver form(&wizard);
    wizard.Start();

    struct Step
    {
        const char* press; // "" for the state at the start
        const char* page;
        bool back, next, finish;
    };
    const Step steps[] = {
        {"", "W1", false, true, false},    {"next", "W2", true, true, false},
        {"next", "W3", true, true, false}, {"next", "W4", true, false, true},
        {"back", "W3", true, false, true}, {"back", "W2", true, true, false},
    };
    for (const Step& s : steps) {
        if (*s.press)
            form.Click(QString::fromLatin1(s.press));
        EXPECT_EQ(wizard.ActivePage()->Title(), s.page) << s.press;
        EXPECT_EQ(form.Find<QLabel>("stepTitle")->text(), s.page);
        EXPECT_EQ(wizard.Button("back")->isEnabled(), s.back) << s.page;
        EXPECT_EQ(!wizard.Button("next")->isHidden() && wizard.Button("next")->isEnabled(), s.next) << s.page;
        EXPECT_EQ(!wizard.Button("finish")->isHidden(), s.finish) << s.page;
    }
    EXPECT_TRUE(wizard.Button("help")->isHidden()); // no page has help

    // Back and Next keep what was typed: each page is made once.
    form.Fill("W2first", "kept");
    form.Click("next");
    form.Click("back");
    EXPECT_EQ(w2->first->text(), "kept");
    EXPECT_EQ(std::count(log.begin(), log.end(), "create W2"), 1);

    // Finish: the last page's leave step and finish step, which may keep the wizard open.
    ASSERT_TRUE(wizard.SetActivePage(3));
    Take();
    w4->refuseFinish = true;
    form.Click("finish");
    EXPECT_EQ(Take(), (Log{"kill W4", "finish W4"}));
    EXPECT_TRUE(wizard.isVisible());
    w4->refuseFinish = false;
    form.Click("finish");
    EXPECT_EQ(Take(), (Log{"kill W4", "finish W4"})); // no OK steps in a wizard
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.Result(), DialogResult::Finish);
}

TEST_F(FormSheetTest, FocusRequestArrivesAfterActivationAndNeverAfterThePageIsGone)
{
    {
        CFormDialog dialog(QStringLiteral("Dialog"));
        auto* page = dialog.AddPage(new ProbePage("A", log));
        page->postFocus = true;
        dialog.Start();
        EXPECT_EQ(dialog.focusWidget(), page->first); // activation ends on the first field
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.focusWidget(), page->last); // then the request arrives
    }
    {
        // Left before the request arrives: it is dropped.
        CPropertySheetHost sheet(QStringLiteral("Sheet"));
        auto* a = sheet.AddPage(new ProbePage("A", log));
        auto* b = sheet.AddPage(new ProbePage("B", log));
        a->postFocus = true;
        sheet.Start();
        ASSERT_TRUE(sheet.SetActivePage(1));
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.focusWidget(), b->first);
    }
    {
        // Left and shown again before the request arrives: that activation's request is stale.
        CPropertySheetHost sheet(QStringLiteral("Sheet"));
        auto* a = sheet.AddPage(new ProbePage("A", log));
        sheet.AddPage(new ProbePage("B", log));
        a->postFocus = true;
        sheet.Start();
        a->postFocus = false;
        ASSERT_TRUE(sheet.SetActivePage(1));
        ASSERT_TRUE(sheet.SetActivePage(0));
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.focusWidget(), a->first);
    }
    {
        // The sheet ended before the request arrives.
        CFormDialog dialog(QStringLiteral("Dialog"));
        auto* page = dialog.AddPage(new ProbePage("A", log));
        page->postFocus = true;
        dialog.Start();
        dialog.End(DialogResult::Cancel);
        QCoreApplication::processEvents();
        EXPECT_NE(dialog.focusWidget(), page->last);
    }
    {
        // The page is destroyed with its sheet before the request arrives.
        auto dialog = std::make_unique<CFormDialog>(QStringLiteral("Dialog"));
        auto* page = dialog->AddPage(new ProbePage("A", log));
        page->postFocus = true;
        dialog->Start();
        QPointer<CFormPage> gone(page);
        dialog.reset();
        ASSERT_TRUE(gone.isNull());
        QCoreApplication::processEvents(); // nothing left to deliver to
    }
}

class RecordingHelp : public qs::IHelpService
{
public:
    void ShowTopic(const std::string& key) override { topics.push_back(key); }
    std::vector<std::string> topics;
};

TEST_F(FormSheetTest, HelpOpensTheShownPagesTopic)
{
    RecordingHelp help;
    qs::SetHelpService(&help);
    CPropertySheetHost sheet(QStringLiteral("Search Properties"));
    sheet.AddPage(new ProbePage("A", log, "Setting Search Properties - General"));
    sheet.AddPage(new ProbePage("B", log));
    sheet.Start();
    FormDriver form(&sheet);
    EXPECT_TRUE(form.IsEnabled("help"));
    form.Click("help");
    EXPECT_EQ(help.topics, (std::vector<std::string>{"Setting Search Properties - General"}));
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_FALSE(form.IsEnabled("help"));
    EXPECT_FALSE(sheet.Button("help")->isHidden());
    qs::SetHelpService(nullptr);
}

// A page that asks for more room than any screen has.
class HugePage : public CFormPage
{
public:
    HugePage() : CFormPage(QStringLiteral("Huge")) {}

protected:
    void CreateControls() override
    {
        auto* layout = new QVBoxLayout(this);
        auto* field = new QLineEdit(this);
        field->setMinimumSize(3000, 2000);
        layout->addWidget(field);
    }
};

TEST_F(FormSheetTest, EveryHostStaysOnTheScreenWithItsButtons)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    std::unique_ptr<CFormSheet> hosts[] = {
        std::make_unique<CPropertySheetHost>(QStringLiteral("Search Properties")),
        std::make_unique<CWizardHost>(QStringLiteral("Create a Search Wizard")),
        std::make_unique<CFormDialog>(QStringLiteral("General Preferences")),
    };
    for (auto& host : hosts) {
        SCOPED_TRACE(host->windowTitle().toStdString());
        host->AddPage(new HugePage);
        host->Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        EXPECT_TRUE(screen.contains(host->frameGeometry())) << host->width() << "x" << host->height();
        for (QPushButton* button : host->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
            EXPECT_TRUE(button->isHidden() || screen.contains(at)) << button->text().toStdString();
        }
        host->End(DialogResult::Cancel);
    }
}

} // namespace
