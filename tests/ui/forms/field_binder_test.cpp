// The binder: a page's fields loaded from a record through its value table, checked on leaving
// (ranges from the same table, the page's own rules) and stored on OK.
#include "ui/UiTestSupport.h"

#include "platform/Prompts.h"
#include "search/core/ValueTable.h"
#include "tests/ui/FormDriver.h"
#include "ui/forms/FormPage.h"
#include "ui/forms/FormSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The record the page edits; its defaults are what every test's fields show first, and the refusal
// test checks that days, name and interval keep 7, "Alpha" and 30 while a field is refused.
struct Record
{
    std::string name = "Alpha";
    std::string description = "first line\nsecond line";
    std::string password = "s3cret";
    uint32_t days = 7;
    uint32_t autoSearch = 0;
    int interval = 30;
    uint32_t unit = 1;
    int level = 3;
    std::string server = "news.two.test";
    int connections = 4;
};

// Ties each key to a Record member by pointer to member. The number entries' bounds are what the
// binder enforces: 3651 for SearchMaxDays is refused with "from 1 to 3650", the MaxConnections
// spin box gets a maximum of 64, and the days field takes at most four digits.
const qs::ValueField<Record> kValues[] = {
    qs::TextValue("SearchDescription", &Record::description),
    qs::ProtectedValue("ServerPassword", &Record::password),
    qs::NumberValue("SearchMaxDays", &Record::days, 1, 3650),
    qs::FlagValue("AutoSearch", &Record::autoSearch),
    qs::NumberValue("SearchInterval", &Record::interval, 1, 9999),
    qs::NumberValue("SearchIntUnits", &Record::unit, 0, 2),
    qs::NumberValue("EventLevel", &Record::level, 0, 3),
    qs::TextValue("Server", &Record::server),
    qs::NumberValue("MaxConnections", &Record::connections, 1, 64),
    qs::TextValue("Name", &Record::name),
};

// A page that is nothing but its fields.
class FieldsPage : public CFormPage
{
public:
    // The page keeps a reference to the record, so the record must outlive the page and the dialog
    // that owns it.
    explicit FieldsPage(Record& record) : CFormPage(QStringLiteral("Fields")), m_record(record) {}

protected:
    void CreateControls() override
    {
        auto* layout = new QVBoxLayout(this);
        auto add = [&](auto* w) {
            layout->addWidget(w);
            return w;
        };
        auto* name = add(new QLineEdit(this));
        auto* description = add(new QPlainTextEdit(this));
        auto* password = add(new QLineEdit(this));
        auto* days = add(new QLineEdit(this));
        auto* autoSearch = add(new QCheckBox(QStringLiteral("Enable AutoSearch:"), this));
        auto* interval = add(new QLineEdit(this));
        auto* minutes = add(new QRadioButton(QStringLiteral("Minutes"), this));
        auto* hours = add(new QRadioButton(QStringLiteral("Hours"), this));
        auto* dayUnit = add(new QRadioButton(QStringLiteral("Days"), this));
        auto* level = add(new QComboBox(this));
        level->addItem(QStringLiteral("None"), 0);
        level->addItem(QStringLiteral("Log error events"), 1);
        level->addItem(QStringLiteral("Log error and informational events"), 3);
        auto* server = add(new QComboBox(this));
        server->addItems({QStringLiteral("news.one.test"), QStringLiteral("news.two.test")});
        auto* connections = add(new QSpinBox(this));

        // Use gives the binder the table and the record that the keys in the Bind calls below
        // refer to; the keys also serve as the fields' object names that FormDriver finds.
        CFieldBinder& b = Binder();
        b.Use(qs::ValueTable<Record>(kValues), m_record);
        // An empty return accepts the text; any other return is the refusal shown, as the "Name"
        // case with an empty field expects.
        b.Bind(name, "Name").CheckText([](const std::string& text) {
            return text.empty() ? "You must provide a name for this search" : "";
        });
        b.Bind(description, "SearchDescription");
        b.Bind(password, "ServerPassword");
        // The first message answers 0, and also an empty field, which reads as 0. The empty second
        // argument leaves the range message built from the table, so 3651 is refused with
        // "SearchMaxDays must be a number from 1 to 3650."
        b.Bind(days, "SearchMaxDays").Messages("Max days of news to search must be greater than 0", "");
        b.Bind(autoSearch, "AutoSearch");
        // OnlyWhen(autoSearch) skips both the check and the store while the box is unchecked: 0 is
        // then accepted and r.interval stays 30.
        b.Bind(interval, "SearchInterval")
            .OnlyWhen(autoSearch)
            .Messages("Search interval must be greater than 0", "")
            .Check([minutes](int64_t n) {
                return minutes->isChecked() && n < 15 ? "Search interval must be at least 15 minutes" : "";
            });
        // Values 0, 1 and 2 give the buttons the names SearchIntUnits0 to 2. Hours is shown when
        // the stored value matches no button; a unit of 7 shows Hours.
        b.BindRadios("SearchIntUnits", {{minutes, 0}, {hours, 1}, {dayUnit, 2}}, hours).OnlyWhen(autoSearch);
        // Items carry the data 0, 1 and 3, so a stored level of 3 selects the third item. Choosing
        // "Log error events" stores 1.
        b.Bind(level, "EventLevel");
        // Bound by item text: "news.two.test" selects the second item, and choosing the first
        // stores its text.
        b.Bind(server, "Server");
        b.Bind(connections, "MaxConnections");
    }

private:
    Record& m_record;
};

class FieldBinderTest : public ::testing::Test
{
protected:
    FieldBinderTest() { EnsureApp(); }

    // A dialog of the one page, shown on `record`.
    std::unique_ptr<CFormDialog> Open(Record& r)
    {
        // The dialog owns the page added to it, and the caller owns the dialog; the page is built
        // and filled from the record by Start.
        auto dialog = std::make_unique<CFormDialog>(QStringLiteral("Fields"));
        dialog->AddPage(new FieldsPage(r));
        dialog->Start();
        return dialog;
    }

    // Refusal messages land here rather than in a shown box. Members are built in order, so
    // prompts exists before promptScope takes its address.
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};
};

TEST_F(FieldBinderTest, LoadsEveryFieldAndStoresWhatWasEnteredOnOk)
{
    Record r;
    r.unit = 7; // no button stands for it: shown as Hours
    auto dialog = Open(r);
    FormDriver form(dialog.get());
    EXPECT_TRUE(FormDriver::UnnamedFields(dialog.get()).empty());
    EXPECT_EQ(form.Text("Name"), "Alpha");
    EXPECT_EQ(form.Text("SearchDescription"), "first line\nsecond line");
    EXPECT_EQ(form.Find<QLineEdit>("ServerPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.Text("SearchMaxDays"), "7");
    EXPECT_FALSE(form.IsChecked("AutoSearch"));
    EXPECT_TRUE(form.IsChecked("SearchIntUnits1"));
    EXPECT_EQ(form.Text("EventLevel"), "Log error and informational events");
    EXPECT_EQ(form.Text("Server"), "news.two.test");
    EXPECT_EQ(form.Text("MaxConnections"), "4");
    EXPECT_EQ(form.Find<QSpinBox>("MaxConnections")->maximum(), 64); // the table's range

    form.Fill("Name", "Beta");
    form.Fill("SearchDescription", "edited");
    form.Fill("ServerPassword", "other");
    form.Fill("SearchMaxDays", "3650");
    form.Check("AutoSearch");
    form.Fill("SearchInterval", "20");
    form.Check("SearchIntUnits2");
    form.Choose("EventLevel", "Log error events");
    form.Choose("Server", "news.one.test");
    form.Fill("MaxConnections", "9");
    // OK runs every check first and stores the fields into r only when none refuses.
    form.Click("ok");

    EXPECT_EQ(dialog->Result(), DialogResult::Ok);
    EXPECT_TRUE(prompts.Texts().empty());
    EXPECT_EQ(r.name, "Beta");
    EXPECT_EQ(r.description, "edited");
    EXPECT_EQ(r.password, "other");
    EXPECT_EQ(r.days, 3650u);
    // A checked flag is stored as 1.
    EXPECT_EQ(r.autoSearch, 1u);
    EXPECT_EQ(r.interval, 20);
    EXPECT_EQ(r.unit, 2u);
    EXPECT_EQ(r.level, 1);
    EXPECT_EQ(r.server, "news.one.test");
    EXPECT_EQ(r.connections, 9);
}

TEST_F(FieldBinderTest, RefusalNamesTheFieldKeepsThePageAndTakesTheFocus)
{
    struct Case
    {
        const char* field;
        const char* typed;
        bool autoSearch;
        const char* message;
    };
    const Case cases[] = {
        {"SearchMaxDays", "0", false, "Max days of news to search must be greater than 0"},
        {"SearchMaxDays", "", false, "Max days of news to search must be greater than 0"}, // empty reads as 0
        {"SearchMaxDays", "3651", false, "SearchMaxDays must be a number from 1 to 3650."},
        {"Name", "", false, "You must provide a name for this search"},
        {"SearchInterval", "0", true, "Search interval must be greater than 0"},
        {"SearchInterval", "14", true, "Search interval must be at least 15 minutes"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh record and dialog, so a field refused in one case leaves nothing
        // behind for the next.
        Record r;
        auto dialog = Open(r);
        FormDriver form(dialog.get());
        // Cleared so that only this case's single refusal is compared.
        prompts.Clear();
        form.Check("AutoSearch", c.autoSearch);
        // Minutes is checked so that 14 trips the 15-minute rule. AutoSearch is set per case
        // because the interval is checked only while it is on.
        form.Check("SearchIntUnits0");
        form.Fill(c.field, c.typed);
        form.Click("ok");
        EXPECT_EQ(prompts.Texts(), std::vector<std::string>{c.message}) << c.field << " " << c.typed;
        EXPECT_TRUE(dialog->isVisible()) << c.field;
        EXPECT_EQ(dialog->focusWidget(), form.Find(c.field)) << c.field;
        EXPECT_EQ(r.days, 7u) << "nothing is stored while a field is refused";
        EXPECT_EQ(r.name, "Alpha");
        EXPECT_EQ(r.interval, 30);
    }
}

TEST_F(FieldBinderTest, DigitFieldsTakeDigitsUpToTheRangeAndConditionalFieldsStayWhenOff)
{
    Record r;
    auto dialog = Open(r);
    FormDriver form(dialog.get());
    // Characters other than digits are dropped as they are typed: "1x2-3" becomes "123".
    form.Fill("SearchMaxDays", "1x2-3");
    EXPECT_EQ(form.Text("SearchMaxDays"), "123");
    form.Fill("SearchMaxDays", "123456");
    EXPECT_EQ(form.Text("SearchMaxDays"), "1234"); // as many digits as 3650 has

    // AutoSearch off: the interval and unit are neither checked nor stored.
    form.Fill("SearchMaxDays", "9");
    // With AutoSearch on, this 0 would be refused, as the refusal test shows.
    form.Fill("SearchInterval", "0");
    // Minutes is checked here, but r.unit stays 1 because the radios are bound only while
    // AutoSearch is on.
    form.Check("SearchIntUnits0");
    form.Click("ok");
    EXPECT_EQ(dialog->Result(), DialogResult::Ok);
    EXPECT_EQ(r.days, 9u);
    EXPECT_EQ(r.interval, 30);
    EXPECT_EQ(r.unit, 1u);
}

} // namespace
