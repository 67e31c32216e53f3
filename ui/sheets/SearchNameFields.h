#pragma once
// The name and description fields of a search's General page (property sheet and wizard), and
// the name step of its leave step. Kind-neutral: the core's name rule and history files
// (search/sets/SearchPageRules.h) for whichever set and definition the page edits.
//
// UI thread only.

#include "search/history/HistoryFiles.h"

class CFormPage;
class CNewsSearchSet;
class CSearchDefinition;
class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

struct SearchNameFields
{
    QLineEdit* name;             // "SearchName"
    QPlainTextEdit* description; // "SearchDescription"; Enter makes new lines, Tab moves on
};

// Adds "Search Name:" and "Description:" with their fields to `layout` of `page`.
SearchNameFields AddSearchNameFields(QWidget* page, QBoxLayout* layout);

// Takes the name typed in `field` (its first 127 characters) for `def`: refuses, with the message
// and the focus on the field, what the name rule refuses and, when `creating`, a name the set has
// spelled exactly so; else stores it and gives the search its history files. False when refused.
bool TakeSearchName(CFormPage& page, QLineEdit* field, CNewsSearchSet& set, CSearchDefinition& def,
                    HistoryKind kind, bool creating);
