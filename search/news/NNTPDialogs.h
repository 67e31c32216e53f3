#pragma once
// How the news-server search set opens the user interface's property sheets ("Create a Search",
// "Search Properties") and the news server dialog. The user interface registers a runner that
// shows them modally on the UI thread; tests register a scripted one. While none is registered,
// sheets and dialogs end as cancelled. (Message boxes go through the prompt service.)

#include <string>

class CNNTPNewsSearchDef;
class CNNTPNewsSearchSet;
class CNNTPNewsServer;

enum class NNTPSheetKind
{
    Create,     // "Create a Search": query, AutoSearch and history pages, no Apply button
    Properties, // "Search Properties": the same pages on a copy of the definition
};

struct NNTPSheetRequest
{
    NNTPSheetKind kind = NNTPSheetKind::Create;
    std::string title;
    CNNTPNewsSearchDef* definition = nullptr; // edited in place
    CNNTPNewsSearchSet* set = nullptr;        // the pages call back into it
};

struct NNTPServerDialogRequest
{
    CNNTPNewsServer* server = nullptr; // name, user name and password are written on OK
    CNNTPNewsSearchSet* set = nullptr; // for the duplicate-name test
};

class INNTPDialogRunner
{
public:
    virtual ~INNTPDialogRunner() = default;
    // True when the sheet or dialog ended with OK.
    virtual bool RunSearchSheet(NNTPSheetRequest& request) = 0;
    virtual bool RunServerDialog(NNTPServerDialogRequest& request) = 0;
};

INNTPDialogRunner* NNTPDialogRunner();
void SetNNTPDialogRunner(INNTPDialogRunner* runner);
