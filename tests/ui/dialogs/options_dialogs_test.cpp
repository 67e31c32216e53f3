// The Options dialogs: proxy setup with its authentication sub-dialog, general preferences and
// browser setup, driven by object name as a user would, on a copy of the settings; and the
// general preferences through the frame's command (event log cleared at once, level and size
// applied and saved after OK).
#include "ui/UiTestSupport.h"

#include "platform/Help.h"
#include "platform/Prompts.h"
#include "platform/SettingsStore.h"
#include "search/core/EventLog.h"
#include "search/core/TextCodecs.h"
#include "search/settings/GeneralSettings.h"
#include "tests/ActingPrompts.h"
#include "tests/StoreHolder.h"
#include "tests/ui/FormDriver.h"
#include "tests/ui/ModalDriver.h"
#include "ui/dialogs/BrowserSetupDialog.h"
#include "ui/dialogs/GeneralPrefsDialog.h"
#include "ui/dialogs/ProxyAuthDialog.h"
#include "ui/dialogs/ProxySetupDialog.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/HelpWindow.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/MainFrameCommands.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

namespace {

// Encodes with the library encoder so expected ProxyAuth values are built the way the dialog
// stores them; the buffer holds 4 characters per started group of 3 plus one, e.g. 13 bytes for
// "qsuser:s3cret" give 21, then it is cut to the length Base64Encode returns.
std::string Base64(const std::string& plain)
{
    std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<size_t>(Base64Encode(reinterpret_cast<const unsigned char*>(plain.data()),
                                                static_cast<unsigned>(plain.size()), out.data())));
    return out;
}

// The fixture keeps at most one open dialog, all on the shared settings `s`, with every prompt
// captured by `prompts`.
class OptionsDialogs : public ::testing::Test
{
protected:
    OptionsDialogs() { EnsureApp(); }
    ~OptionsDialogs() override
    {
        // An open dialog is cancelled at the end so no window from one test stays up into the
        // next.
        if (m_dialog)
            m_dialog->End(DialogResult::Cancel);
    }

    // Shows the page in its one-page dialog without waiting, on a fresh dialog.
    FormDriver Show(CFormPage* page)
    {
        // The previous dialog is cancelled before the pointer is replaced, so a row loop never
        // leaves an earlier page's dialog showing.
        if (m_dialog)
            m_dialog->End(DialogResult::Cancel);
        m_dialog = std::make_unique<CFormDialog>(page->Title());
        m_dialog->AddPage(page);
        m_dialog->Start();
        return FormDriver(m_dialog.get());
    }
    // Presses OK; true when the dialog accepted and closed.
    bool Ok()
    {
        m_dialog->Button("ok")->click();
        // Both are required: a refused OK keeps the dialog visible, and a hidden dialog with any
        // other result is not a success.
        return !m_dialog->isVisible() && m_dialog->Result() == DialogResult::Ok;
    }
    QWidget* Focus() const { return m_dialog->focusWidget(); }
    // An empty name stands for no focused widget, which the accepted rows compare against their
    // empty focus.
    std::string FocusName() const { return Focus() ? Focus()->objectName().toStdString() : ""; }

    GeneralSettings s;
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope{&prompts};
    std::unique_ptr<CFormDialog> m_dialog;
};

TEST_F(OptionsDialogs, ProxyHostAndPortAreCheckedAndStoredAsHostAlone)
{
    struct Row
    {
        const char* host;
        const char* port;
        const char* storedHost; // null: refused
        int storedPort;
        const char* message; // the refusal
        const char* focus;   // the field the refusal goes to
    } rows[] = {
        {"proxy.example.net", "8080", "proxy.example.net", 8080, "", ""},
        {"http://proxy.example.net", "3128", "proxy.example.net", 3128, "", ""},
        // A path ending in '/' is cut away, not the host with it.
        {"http://proxy.example.net/", "3128", "proxy.example.net", 3128, "", ""},
        // A port typed after the host moves to the port field.
        {"http://proxy.example.net:8118/x", "80", "proxy.example.net", 8118, "", ""},
        {"proxy.example.net:", "8080", "proxy.example.net", 8080, "", ""},
        {"[::1]:3128", "", "[::1]", 3128, "", ""},
        {"", "80", nullptr, 0, "You must enter a proxy server name or IP address", "Proxy"},
        {"http://", "80", nullptr, 0, "You must enter a proxy server name or IP address", "Proxy"},
        {"http:///path", "80", nullptr, 0, "You must enter a proxy server name or IP address", "Proxy"},
        {"qsuser:s3cret@proxy.example.net", "80", nullptr, 0,
         "The proxy address cannot contain a user name or password: use Proxy Authentication...", "Proxy"},
        {"proxy.example.net", "0", nullptr, 0, "The proxy port must be a number from 1 to 65535",
         "ProxyPort"},
        {"proxy.example.net", "", nullptr, 0, "The proxy port must be a number from 1 to 65535", "ProxyPort"},
        {"proxy.example.net", "65536", nullptr, 0, "The proxy port must be a number from 1 to 65535",
         "ProxyPort"},
        {"proxy.example.net:70000", "80", nullptr, 0, "The proxy port must be a number from 1 to 65535",
         "Proxy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.host) + " / " + row.port);
        // The settings are reset to a known old proxy for each row so a refusal can be seen to
        // store nothing.
        s = GeneralSettings();
        s.Proxy = "old.example";
        s.ProxyPort = 81;
        prompts.Clear();
        FormDriver form = Show(new CProxySetupDialog(s));
        // A default UseProxy of 0 keeps the host edit greyed until Use Proxy is chosen.
        EXPECT_FALSE(form.IsEnabled("Proxy")); // "No Proxy" is the default
        form.Check("UseProxy1");
        EXPECT_TRUE(form.IsEnabled("Proxy"));
        form.Fill("Proxy", QString::fromUtf8(row.host));
        form.Fill("ProxyPort", QString::fromUtf8(row.port));
        if (row.storedHost) {
            ASSERT_TRUE(Ok());
            EXPECT_TRUE(prompts.Texts().empty());
            EXPECT_EQ(s.UseProxy, 1);
            EXPECT_EQ(s.Proxy, row.storedHost);
            EXPECT_EQ(s.ProxyPort, row.storedPort);
            // After OK the port edit shows the port actually stored, e.g. 8118 taken from the host
            // text.
            EXPECT_EQ(form.Text("ProxyPort").toInt(), row.storedPort);
        } else {
            EXPECT_FALSE(Ok());
            EXPECT_EQ(prompts.Texts(), std::vector<std::string>{row.message});
            // A bad port inside the host text puts the focus on the host field, as with ":70000",
            // while a bad port field gets it itself.
            EXPECT_EQ(FocusName(), row.focus);
            // UseProxy stays 0 after a refusal even though the Use Proxy radio was checked.
            EXPECT_EQ(s.UseProxy, 0);
            EXPECT_EQ(s.Proxy, "old.example");
            EXPECT_EQ(s.ProxyPort, 81);
        }
    }
}

TEST_F(OptionsDialogs, NoProxyDropsTheAuthenticationEditsAndUseProxyKeepsThem)
{
    for (bool useProxy : {false, true}) {
        SCOPED_TRACE(useProxy ? "Use Proxy" : "No Proxy");
        s = GeneralSettings();
        s.UseProxy = 1;
        s.Proxy = "proxy.example.net";
        s.ProxyPort = 3128;
        prompts.Clear();
        FormDriver form = Show(new CProxySetupDialog(s));
        // Armed before the click because the authentication sub-dialog is modal and the click
        // returns only once it closes.
        WhenModal("HTTP Proxy Authentication", [](QWidget* dialog) {
            FormDriver auth(dialog);
            // The user and password edits stay greyed until authentication is enabled.
            EXPECT_FALSE(auth.IsEnabled("ProxyUser"));
            auth.Check("ProxyAuthEnable");
            auth.Fill("ProxyUser", "qsuser");
            auth.Fill("ProxyPassword", "s3cret");
            auth.Check("ProxyAuthType401");
            auth.Click("ok");
        });
        form.Click("ProxyAuthentication");
        EXPECT_TRUE(s.ProxyAuth.empty()) << "the sub-dialog's edits reach the settings only on OK";
        form.Fill("Proxy", "elsewhere.example.net");
        // Choosing No Proxy discards the sub-dialog's entries, so host, credentials, flag and the
        // default type 407 stay as before, while Use Proxy keeps the new host, the encoded
        // "qsuser:s3cret" and type 401.
        form.Check(useProxy ? "UseProxy1" : "UseProxy0");
        ASSERT_TRUE(Ok());
        // Proxy credentials are read at every request: no restart is asked for.
        EXPECT_TRUE(prompts.Texts().empty());
        EXPECT_EQ(s.UseProxy, useProxy ? 1 : 0);
        EXPECT_EQ(s.Proxy, useProxy ? "elsewhere.example.net" : "proxy.example.net");
        EXPECT_EQ(s.ProxyAuth, useProxy ? Base64("qsuser:s3cret") : "");
        EXPECT_EQ(s.ProxyAuthEnable, useProxy ? 1 : 0);
        EXPECT_EQ(s.ProxyAuthType, useProxy ? 401 : 407);
    }
}

TEST_F(OptionsDialogs, CredentialsSplitAtTheFirstColonAndRoundTrip)
{
    // Stored earlier with a ':' in the password: shown whole, and OK stores the same text.
    s.ProxyAuth = Base64("qsuser:pa:ss");
    s.ProxyAuthEnable = 1;
    s.ProxyAuthType = 401;
    FormDriver form = Show(new CProxyAuthDialog(s));
    // The stored text splits at its first colon only: "qsuser:pa:ss" gives user "qsuser" and
    // password "pa:ss".
    EXPECT_EQ(form.Text("ProxyUser"), "qsuser");
    EXPECT_EQ(form.Text("ProxyPassword"), "pa:ss");
    EXPECT_TRUE(form.IsChecked("ProxyAuthType401"));
    ASSERT_TRUE(Ok());
    EXPECT_EQ(s.ProxyAuth, Base64("qsuser:pa:ss"));
    EXPECT_TRUE(prompts.Texts().empty());

    // What the user types is held to the rules: both fields, and no ':' in either.
    struct Row
    {
        const char* user;
        const char* password;
        const char* message;
    } refused[] = {
        {"qsuser", "", "You must enter both a user name and password"},
        {"", "pw", "You must enter both a user name and password"},
        {"qs:user", "pw", "User name and password cannot contain a \":\""},
        {"qsuser", "p:w", "User name and password cannot contain a \":\""},
    };
    // Each refused row opens a fresh dialog from the unchanged settings.
    for (const Row& row : refused) {
        prompts.Clear();
        form = Show(new CProxyAuthDialog(s));
        form.Fill("ProxyUser", QString::fromUtf8(row.user));
        form.Fill("ProxyPassword", QString::fromUtf8(row.password));
        EXPECT_FALSE(Ok()) << row.user << " / " << row.password;
        EXPECT_EQ(prompts.Texts(), std::vector<std::string>{row.message});
        // The focus always goes to the user field, even when only the password is at fault.
        EXPECT_EQ(FocusName(), "ProxyUser");
        // The stored credentials survive every refusal.
        EXPECT_EQ(s.ProxyAuth, Base64("qsuser:pa:ss"));
    }

    // A typed login replaces the text; switched off, text and type stay and only the flag goes.
    form = Show(new CProxyAuthDialog(s));
    form.Fill("ProxyUser", "other");
    form.Fill("ProxyPassword", "pw");
    form.Check("ProxyAuthType407");
    ASSERT_TRUE(Ok());
    EXPECT_EQ(s.ProxyAuth, Base64("other:pw"));
    EXPECT_EQ(s.ProxyAuthType, 407);
    form = Show(new CProxyAuthDialog(s));
    form.Check("ProxyAuthEnable", false);
    // Clearing the enable box greys the credential edits, and OK then drops only the flag.
    EXPECT_FALSE(form.IsEnabled("ProxyPassword"));
    ASSERT_TRUE(Ok());
    EXPECT_EQ(s.ProxyAuthEnable, 0);
    EXPECT_EQ(s.ProxyAuth, Base64("other:pw"));
    EXPECT_EQ(s.ProxyAuthType, 407);
}

// Bounds: connections 1 to 64, retry period 6 to 1440 while retrying, events 10 to 100000; a
// connections value of 0 gets its own "greater than 0" message.
TEST_F(OptionsDialogs, GeneralPreferencesBounds)
{
    struct Row
    {
        const char* field;
        const char* text;
        bool retry;          // the retry box checked
        const char* message; // "" accepted
    } rows[] = {
        {"MaxConnections", "0", false, "Max connections must be greater than 0"},
        {"MaxConnections", "65", false, "Max connections must be a number from 1 to 64."},
        {"MaxConnections", "64", false, ""},
        {"AutoSearchRetryPeriod", "5", true, "AutoSearch retry period must be greater than 5 minutes"},
        {"AutoSearchRetryPeriod", "1441", true, "AutoSearch retry period must be a number from 6 to 1440."},
        {"AutoSearchRetryPeriod", "6", true, ""},
        {"AutoSearchRetryPeriod", "1440", true, ""},
        {"AutoSearchRetryPeriod", "5", false, ""}, // ignored while the box is clear
        {"MaxEvents", "9", false, "Max events must be a number from 10 to 100000."},
        {"MaxEvents", "100001", false, "Max events must be a number from 10 to 100000."},
        {"MaxEvents", "100000", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.field) + " " + row.text);
        s = GeneralSettings();
        // Starting at 64 means only rows that change the connection count could bring the restart
        // notice, which would break the empty-prompt checks.
        s.MaxConnections = 64; // unchanged unless the row says otherwise: no restart message
        // A copy of the starting settings, so a refusal can be shown to leave every field as it
        // was.
        const GeneralSettings before = s;
        prompts.Clear();
        FormDriver form = Show(new CGeneralPrefsDialog(s, {}));
        // The retry period starts greyed because retrying is off by default.
        EXPECT_FALSE(form.IsEnabled("AutoSearchRetryPeriod"));
        form.Check("AutoSearchRetry", row.retry);
        EXPECT_EQ(form.IsEnabled("AutoSearchRetryPeriod"), row.retry);
        // A disabled field takes no typing: what it holds is set directly.
        auto* edit = m_dialog->findChild<QLineEdit*>(QString::fromLatin1(row.field));
        ASSERT_NE(edit, nullptr);
        // Greyed edits cannot be typed into, so the row with retrying off sets its text directly
        // to show OK then ignores it.
        if (edit->isEnabled())
            form.Fill(row.field, QString::fromUtf8(row.text));
        else
            edit->setText(QString::fromUtf8(row.text));
        if (*row.message) {
            EXPECT_FALSE(Ok());
            EXPECT_EQ(prompts.Texts(), std::vector<std::string>{row.message});
            EXPECT_EQ(FocusName(), row.field);
            EXPECT_EQ(s.MaxConnections, before.MaxConnections);
            EXPECT_EQ(s.AutoSearchRetry, before.AutoSearchRetry);
            EXPECT_EQ(s.AutoSearchRetryPeriod, before.AutoSearchRetryPeriod);
            EXPECT_EQ(s.MaxEvents, before.MaxEvents);
        } else {
            ASSERT_TRUE(Ok());
            EXPECT_TRUE(prompts.Texts().empty());
            EXPECT_EQ(s.AutoSearchRetry, row.retry ? 1 : 0);
            const std::string field = row.field;
            // With retrying off, the typed 5 is ignored and the period keeps its default of 10;
            // otherwise the typed number is expected, e.g. 100000 for MaxEvents.
            const int expected = field == "AutoSearchRetryPeriod" && !row.retry ? 10 : std::stoi(row.text);
            // A pointer to member picks the settings field matching the row's field name, so one
            // comparison serves all three fields.
            const int GeneralSettings::*member = field == "MaxConnections" ? &GeneralSettings::MaxConnections
                                                 : field == "MaxEvents"
                                                     ? &GeneralSettings::MaxEvents
                                                     : &GeneralSettings::AutoSearchRetryPeriod;
            EXPECT_EQ(s.*member, expected);
        }
    }
}

// The first OK is refused for the period; the restart notice comes once, only from the OK that is
// accepted, and after the refusal message.
TEST_F(OptionsDialogs, ChangedConnectionLimitAsksForARestartOnce)
{
    FormDriver form = Show(new CGeneralPrefsDialog(s, {}));
    form.Fill("MaxConnections", "8");
    form.Check("AutoSearchRetry");
    form.Fill("AutoSearchRetryPeriod", "5");
    EXPECT_FALSE(Ok());
    form.Fill("AutoSearchRetryPeriod", "30");
    ASSERT_TRUE(Ok());
    EXPECT_EQ(prompts.Texts(),
              (std::vector<std::string>{"AutoSearch retry period must be greater than 5 minutes",
                                        "You must restart the application to apply the new maximum "
                                        "connections setting"}));
    EXPECT_EQ(s.MaxConnections, 8);
    EXPECT_EQ(s.AutoSearchRetryPeriod, 30);
}

TEST_F(OptionsDialogs, EventLevelRadios)
{
    struct Row
    {
        int stored;
        const char* checked;
        int saved;
    } rows[] = {{0, "EventLevel0", 0}, {1, "EventLevel1", 1}, {2, "EventLevel3", 3}, {3, "EventLevel3", 3}};
    for (const Row& row : rows) {
        // Each row's OK writes into `s`, which the next row's stored level then overrides.
        s.EventLevel = row.stored;
        FormDriver form = Show(new CGeneralPrefsDialog(s, {}));
        EXPECT_TRUE(form.IsChecked(row.checked)) << row.stored;
        // The level 0 radio is labelled None.
        EXPECT_EQ(form.Text("EventLevel0"), "None");
        ASSERT_TRUE(Ok());
        EXPECT_EQ(s.EventLevel, row.saved) << row.stored;
    }
    // Chosen in the dialog.
    FormDriver form = Show(new CGeneralPrefsDialog(s, {}));
    form.Check("EventLevel1");
    ASSERT_TRUE(Ok());
    EXPECT_EQ(s.EventLevel, 1);
}

TEST_F(OptionsDialogs, BrowserSetup)
{
    s.Browser = "old-browser";
    s.UseAssociations = 1;
    FormDriver form = Show(new CBrowserSetupDialog(s));
    EXPECT_TRUE(form.IsChecked("UseAssociations1"));
    // The browser edit is greyed while file associations are used.
    EXPECT_FALSE(form.IsEnabled("Browser"));
    form.Check("UseAssociations0");
    EXPECT_TRUE(form.IsEnabled("Browser"));
    form.Fill("Browser", "");
    // An empty browser path with associations off is refused, with focus on the edit and both
    // settings untouched.
    EXPECT_FALSE(Ok());
    EXPECT_EQ(prompts.Texts(),
              std::vector<std::string>{"You must specify a web browser program to access URLs"});
    EXPECT_EQ(FocusName(), "Browser");
    EXPECT_EQ(s.Browser, "old-browser");
    EXPECT_EQ(s.UseAssociations, 1);

    // Browse... fills the field with the chosen program's path.
    const std::string program = std::string(QS_SOURCE_DIR) + "/tests/peers/record-argv.sh";
    // The file chooser is modal, so its step is armed before Browse is clicked.
    WhenModal("Select Browser Filename",
              [program](QWidget* w) { ChooseFile(w, QString::fromStdString(program)); });
    form.Click("Browse");
    EXPECT_EQ(form.Text("Browser").toStdString(), program);
    ASSERT_TRUE(Ok());
    EXPECT_EQ(s.Browser, program);
    EXPECT_EQ(s.UseAssociations, 0);
}

TEST_F(OptionsDialogs, TabOrderFollowsReadingOrder)
{
    struct Row
    {
        std::function<CFormPage*()> make;
        std::vector<std::string> order;
    } rows[] = {
        {[this] { return new CBrowserSetupDialog(s); },
         {"UseAssociations1", "UseAssociations0", "Browser", "Browse"}},
        {[this] { return new CProxySetupDialog(s); },
         {"UseProxy0", "UseProxy1", "Proxy", "ProxyPort", "ProxyAuthentication"}},
        {[this] { return new CProxyAuthDialog(s); },
         {"ProxyAuthEnable", "ProxyUser", "ProxyPassword", "ProxyAuthType407", "ProxyAuthType401"}},
        {[this] { return new CGeneralPrefsDialog(s, {}); },
         {"MaxConnections", "StartAllAuto", "AutoSearchRetry", "AutoSearchRetryPeriod", "EventLevel0",
          "EventLevel1", "EventLevel3", "MaxEvents", "ClearEventLog"}},
    };
    for (const Row& row : rows) {
        // Set before each page is made so the dependent edits start enabled when the page opens.
        s.UseProxy = 1;
        s.ProxyAuthEnable = 1;
        s.AutoSearchRetry = 1;
        s.UseAssociations = 0;
        CFormPage* page = row.make();
        Show(page);
        std::vector<std::string> seen;
        // Walks the focus chain from the first listed control back round to it, keeping only
        // listed names, so other widgets in the chain do not matter, only the relative order.
        QWidget* start = m_dialog->findChild<QWidget*>(QString::fromStdString(row.order.front()));
        ASSERT_NE(start, nullptr);
        QWidget* w = start;
        do {
            const std::string name = w->objectName().toStdString();
            if (std::find(row.order.begin(), row.order.end(), name) != row.order.end())
                seen.push_back(name);
            w = w->nextInFocusChain();
        } while (w && w != start);
        EXPECT_EQ(seen, row.order) << page->Title().toStdString();
    }
}

TEST_F(OptionsDialogs, HelpOpensTheTopicOfEachDialog)
{
    CHelpWindow help;
    // The help window serves as the help service here and is removed at the end so nothing keeps a
    // pointer to it after it is destroyed.
    qs::SetHelpService(&help);
    struct Row
    {
        std::function<CFormPage*()> make;
        const char* heading; // null: the dialog has no Help
    } rows[] = {
        {[this] { return new CProxySetupDialog(s); }, "Setting Options: Proxy Setup"},
        {[this] { return new CProxyAuthDialog(s); }, "Setting Options: Proxy Setup"},
        {[this] { return new CGeneralPrefsDialog(s, {}); }, "Setting Options: General"},
        {[this] { return new CBrowserSetupDialog(s); }, nullptr},
    };
    for (const Row& row : rows) {
        Show(row.make());
        QPushButton* button = m_dialog->Button("help");
        ASSERT_NE(button, nullptr);
        // The button is hidden, not removed, on a page with no topic; the authentication page
        // opens the proxy setup topic.
        EXPECT_EQ(button->isVisibleTo(m_dialog.get()), row.heading != nullptr);
        if (!row.heading)
            continue;
        button->click();
        EXPECT_TRUE(help.PageText().startsWith(QString::fromUtf8(row.heading)))
            << help.PageText().toStdString();
    }
    qs::SetHelpService(nullptr);
}

// Through the frame's command: Clear Event Log Now acts at once, even when the dialog is
// cancelled; after OK the level and size reach the running event log and the saved settings.
TEST(OptionsCommand, GeneralPreferencesClearTheLogAndApplyLevelAndSize)
{
    EnsureApp();
    TempHome home;
    qs::SettingsStore store(home.Dir() + "settings.db");
    qs::ScriptedPrompts prompts;
    qs::ScopedPrompts promptScope(&prompts);
    CMainFrame frame(store, home.Dir());
    CEventLog* log = frame.EventLog();
    ASSERT_NE(log, nullptr);
    log->AddEvent(CEventLog::Error, "Test", "before");
    // The log file lives under the temporary home; its size shows whether anything is written.
    const std::string file = home.Dir() + "Cache/eventlog";
    // Opened at the end, so the read position is the file's size in bytes.
    auto size = [&file] {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        return static_cast<long>(in.tellg());
    };
    ASSERT_GT(size(), 0);

    WhenModal("General Preferences", [](QWidget* dialog) {
        FormDriver form(dialog);
        form.Click("ClearEventLog");
        form.Fill("MaxEvents", "10");
        form.Click("cancel");
    });
    EXPECT_TRUE(frame.Commands()->Run(ID_OPTIONS_GENERAL));
    // Clear Event Log Now empties the file at once, although the dialog was then cancelled.
    EXPECT_EQ(size(), 0);
    // The cancelled 10 is not stored: MaxEvents keeps 500.
    EXPECT_EQ(frame.Settings().MaxEvents, 500);

    WhenModal("General Preferences", [](QWidget* dialog) {
        FormDriver form(dialog);
        form.Check("EventLevel0");
        form.Fill("MaxEvents", "10");
        form.Click("ok");
    });
    EXPECT_TRUE(frame.Commands()->Run(ID_OPTIONS_GENERAL));
    // After OK the running log takes level 0 and a maximum of 10 at once.
    EXPECT_EQ(log->GetLevel(), 0);
    EXPECT_EQ(log->GetMaximum(), 10);
    log->AddEvent(CEventLog::Error, "Test", "not written at level 0");
    // At level 0 even an error event writes nothing, so the file stays empty.
    EXPECT_EQ(size(), 0);
    // Saved, and read back as saved: level 0 is a level of its own.
    const GeneralSettings saved = GeneralSettingsStore(store).Load();
    EXPECT_EQ(saved.EventLevel, 0);
    EXPECT_EQ(saved.MaxEvents, 10);
    // Neither change brings a prompt such as a restart notice.
    EXPECT_TRUE(prompts.Texts().empty());
    frame.Shutdown();
}

} // namespace

namespace {

// Collects every record's text from the start of the log, in the order ReadNext returns them.
std::vector<std::string> LoggedTexts(CEventLog* log)
{
    std::vector<std::string> texts;
    log->BeginRead();
    CEventRecord r;
    while (log->ReadNext(&r))
        texts.push_back(r.text);
    return texts;
}

// Another program holds a write transaction on the store. OK in General Preferences waits on it
// less than a second, tells the user the real reason (and logs it), and keeps the change, which
// the save at close writes once the store is free. Still held at close, the user may retry.
TEST(OptionsCommand, ASaveOnAStoreAnotherProgramHoldsIsToldAndKept)
{
    EnsureApp();
    TempHome home;
    const std::string path = home.Dir() + "settings.db";
    qs::SettingsStore store(path);
    ActingPrompts prompts;
    qs::ScopedPrompts promptScope(&prompts);
    // The store is held before the frame is made, so the frame's first save of the session meets
    // the lock.
    auto holder = std::make_unique<StoreHolder>(path);
    {
        CMainFrame frame(store, home.Dir());
        // The frame could be built while the store is held.
        ASSERT_TRUE(holder->Held());
        QElapsedTimer clock;
        WhenModal("General Preferences", [&clock](QWidget* dialog) {
            FormDriver form(dialog);
            form.Fill("MaxEvents", "123");
            // Started just before OK, so the elapsed time measures how long OK waits on the held
            // store.
            clock.start();
            form.Click("ok");
        });
        EXPECT_TRUE(frame.Commands()->Run(ID_OPTIONS_GENERAL));
        const qint64 frozenMs = clock.elapsed();
        std::cout << "OK in General Preferences returned after " << frozenMs << " ms\n";
        EXPECT_LT(frozenMs, 1000);
        ASSERT_EQ(prompts.shown.size(), 1u);
        // The one message names the store's path and the lock error.
        EXPECT_NE(prompts.shown[0].text.find(path), std::string::npos) << prompts.shown[0].text;
        EXPECT_NE(prompts.shown[0].text.find("database is locked"), std::string::npos)
            << prompts.shown[0].text;
        const std::vector<std::string> logged = LoggedTexts(frame.EventLog());
        EXPECT_NE(logged.back().find("database is locked"), std::string::npos) << logged.back();
        // The change is kept in the frame while the store still has the old 500.
        EXPECT_EQ(frame.Settings().MaxEvents, 123);
        EXPECT_EQ(GeneralSettingsStore(store).Load().MaxEvents, 500);

        // Released before closing, so the save at close succeeds without asking.
        holder->Release();
        frame.close();
    }
    // After the frame is gone the store has the kept value, and no new prompt was needed.
    EXPECT_EQ(GeneralSettingsStore(store).Load().MaxEvents, 123);
    EXPECT_EQ(prompts.shown.size(), 1u);

    prompts.shown.clear();
    {
        CMainFrame frame(store, home.Dir());
        // A change made only in memory, to be saved at close.
        frame.ChangeSettings([](GeneralSettings& s) { s.MaxEvents = 456; });
        // The store is held again after the frame was made, so only the save at close meets it.
        holder = std::make_unique<StoreHolder>(path);
        ASSERT_TRUE(holder->Held());
        // The answer frees the store and picks Retry on a retry prompt, so the retried save
        // succeeds.
        prompts.act = [&holder](const qs::PromptRequest& r) {
            holder->Release();
            return r.buttons == qs::PromptButtons::RetryCancel ? qs::PromptAnswer::Retry
                                                               : qs::PromptAnswer::Ok;
        };
        frame.close();
    }
    // A single retry prompt shows that the retry succeeded and nothing more was asked.
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].buttons, qs::PromptButtons::RetryCancel);
    EXPECT_NE(prompts.shown[0].text.find("database is locked"), std::string::npos) << prompts.shown[0].text;
    EXPECT_EQ(GeneralSettingsStore(store).Load().MaxEvents, 456);
}

} // namespace
