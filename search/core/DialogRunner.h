#pragma once
// How the search core opens the dialogs of the user interface: the search sheets of both kinds
// (Create, Properties), the creation wizard, the engine dialog, the news server dialog, the
// newsgroup selection, the mail reply and news posting dialogs, and the posting client's login.
// Each is one request type; every call takes a request and returns a DialogResult. The user
// interface registers one runner that shows them modally; tests register a scripted one
// (search/core/ScriptedDialogRunner.h). While none is registered every dialog ends as cancelled.
//
// Threads: sheets and the engine, server and group dialogs are asked for on the UI thread, from
// the set's operation (the pages call back into the set). The mail, posting and login dialogs may
// be asked for from a worker: the runner then shows them on the UI thread while the worker waits,
// and once shut-down has begun answers Cancel at once and leaves the request as it was. Whoever
// calls RunDialog holds no lock; in particular no dialog runs while the settings lock is held
// (settings dialogs edit a copy and replace the settings when they end).

#include "platform/RegisteredService.h"

#include <string>
#include <vector>

class CAVNewsSearchDef;
class CAVNewsSearchSet;
class CNNTPNewsSearchDef;
class CNNTPNewsSearchSet;
class CNNTPNewsServer;
class COutgoingArticle;
class COutgoingMessage;

enum class DialogKind
{
    SearchCreate,     // "Create a Search": the kind's pages on a new definition, no Apply button
    SearchProperties, // "Search Properties": the same pages on a copy; the name is read-only
    SearchWizard,     // "Create a Search Wizard" (web searches)
    EngineProperties, // the web search engine's query URL
    ServerProperties, // one news server: name and login
    GroupSelect,      // the newsgroups of a news-server search
    MailReply,        // edit and send a mail reply through the built-in SMTP client
    NewsPost,         // edit and post a news follow-up (and its mail copy)
    NewsLogin,        // user name and password for a news server that asks for them
};

enum class DialogResult
{
    Ok,
    Cancel,
    Finish // the wizard ended with Finish
};

// What every request carries: its kind and the dialog's caption.
struct DialogRequest
{
    DialogKind kind;
    std::string title;
};

// The caption of a search sheet of that kind.
const char* SearchSheetTitle(DialogKind kind);

// A sheet (or the wizard) on a definition of either search kind; the pages edit the definition
// in place and may call back into the set (name checks, history files, servers).
template <class Definition, class Set> struct SearchSheetRequest : DialogRequest
{
    SearchSheetRequest(DialogKind sheetKind, Definition* def, Set* owner)
        : DialogRequest{sheetKind, SearchSheetTitle(sheetKind)}, definition(def), set(owner)
    {
    }
    Definition* definition;
    Set* set;
    bool startNow = false; // out: the wizard's last page asked to start the search at once
};
using AVSearchSheetRequest = SearchSheetRequest<CAVNewsSearchDef, CAVNewsSearchSet>;
using NNTPSearchSheetRequest = SearchSheetRequest<CNNTPNewsSearchDef, CNNTPNewsSearchSet>;

// The web search engine dialog: it edits the query URL setting (a copy, replaced on OK).
struct EngineDialogRequest : DialogRequest
{
    EngineDialogRequest() : DialogRequest{DialogKind::EngineProperties, "AltaVista Search Engine Properties"}
    {
    }
    CAVNewsSearchSet* set = nullptr;
};

// One news server; name, user name and password are written into `server` on OK.
struct ServerDialogRequest : DialogRequest
{
    ServerDialogRequest() : DialogRequest{DialogKind::ServerProperties, "NNTP News Server Properties"} {}
    CNNTPNewsServer* server = nullptr;
    CNNTPNewsSearchSet* set = nullptr; // for the duplicate-name test
};

// The groups of a search on one server: `groups` comes in as the current selection and holds
// the new one after OK (in the order they were selected).
struct GroupSelectRequest : DialogRequest
{
    GroupSelectRequest() : DialogRequest{DialogKind::GroupSelect, "Select Newsgroups to Search"} {}
    CNNTPNewsSearchSet* set = nullptr;
    std::string server;
    std::vector<std::string> groups;
};

// What the SMTP reply dialog is made with; it does the sending itself.
struct MailReplyRequest : DialogRequest
{
    MailReplyRequest() : DialogRequest{DialogKind::MailReply, "SMTP Mail Reply"} {}
    bool wrap = false; // the template with the wrapping edit control
    int wrapWidth = 72;
    std::string smtpServer, mailAddress;
    COutgoingMessage* message = nullptr;
};

// What the news posting dialog is made with; it posts and sends the mail copy itself.
struct NewsPostRequest : DialogRequest
{
    NewsPostRequest() : DialogRequest{DialogKind::NewsPost, "NNTP News Client"} {}
    bool wrap = false;
    int wrapWidth = 72;
    int replyMailClient = 1; // how the mail copy of the follow-up is sent
    std::string newsServer, smtpServer, mailAddress;
    COutgoingArticle* article = nullptr;
};

// The login a news server asked for: user and password come in holding the current values and
// hold the typed ones after OK.
struct NewsLoginRequest : DialogRequest
{
    NewsLoginRequest() : DialogRequest{DialogKind::NewsLogin, "NNTP News Authentication"} {}
    std::string server, user, password;
};

class IDialogRunner
{
public:
    virtual ~IDialogRunner() = default;
    // Each shows its dialog modally and returns how it ended.
    virtual DialogResult Run(AVSearchSheetRequest& request) = 0;
    virtual DialogResult Run(NNTPSearchSheetRequest& request) = 0;
    virtual DialogResult Run(EngineDialogRequest& request) = 0;
    virtual DialogResult Run(ServerDialogRequest& request) = 0;
    virtual DialogResult Run(GroupSelectRequest& request) = 0;
    virtual DialogResult Run(MailReplyRequest& request) = 0;
    virtual DialogResult Run(NewsPostRequest& request) = 0;
    virtual DialogResult Run(NewsLoginRequest& request) = 0;
};

// The registered runner; null while none is.
IDialogRunner* DialogRunner();
void SetDialogRunner(IDialogRunner* runner);

// Runs the request's dialog through the registered runner; Cancel while none is registered.
template <class Request> DialogResult RunDialog(Request& request)
{
    IDialogRunner* runner = DialogRunner();
    return runner ? runner->Run(request) : DialogResult::Cancel;
}

// Registers a runner for the lifetime of the object and restores the previous one after.
using ScopedDialogRunner = qs::RegisteredService<IDialogRunner>::Scope;
