#pragma once
// The Simple Query of a web search, below the window: the keywords cut into entries (words and
// quoted phrases), the search focus a slider chooses with its range rescaled as the number of
// entries changes, and the Boolean query built from the entries at that focus.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CAVNewsSearchDef;

inline constexpr const char* kNoKeywordsText = "You must provide words or phrases to search for";
inline constexpr const char* kBooleanOperatorText =
    "Please do not include Boolean operators (AND, OR, NEAR, NOT) in your search keywords.";

// The entries of the keywords: tokens are cut at runs of blanks, TABs and line feeds; a token
// that begins with a double quote and does not end with one opens a phrase that runs, its tokens
// joined by one blank, to the next token that ends with a double quote (or to the end). Each
// token is passed through `transform` before it is placed.
std::vector<std::string> KeywordEntries(const std::string& keywords,
                                        const std::function<std::string(const std::string&)>& transform = {});

// A token as the query sends it: lower-cased with ignoreCase; with wildcard, a token of three or
// more characters (a leading and a trailing double quote not counted) gets a "*", before its
// closing double quote when it has one.
std::string TransformKeyword(const std::string& token, bool ignoreCase, bool wildcard);

// The slider's range for a number of entries: 1..1 for none or one, 1..3 for two, 1..6 for three,
// 1..10 for four or more.
int FocusRangeMax(size_t entries);

// The query of the entries at focus f, from the pattern table (" OR ", " AND ", " NEAR ", groups
// in parentheses); empty for a pair of count and focus the table does not have.
std::string FocusQuery(const std::vector<std::string>& entries, int focus);

// Keeps the focus the user chose tied to the range it was chosen in: a range change rescales it
// (rounded up), a return to that range restores it, and nothing moves while the thumb is dragged.
class CFocusScale
{
public:
    struct Placement
    {
        int maximum;  // the range is 1..maximum
        int position; // 1..maximum
    };

    // The range and position for `entries` entries, given the position shown now and the
    // definition's stored focus (used by the first count). Nothing (no change at all) while the
    // thumb is being dragged.
    std::optional<Placement> Recount(size_t entries, int shownPosition, uint32_t storedFocus);

    // The user's moves: a drag leaves the reference alone until it ends; any other move (keys,
    // a click on the groove, the end of a drag) makes the position and range the new reference.
    void BeginDrag() { m_dragging = true; }
    void EndDrag(int position, int maximum);
    void UserMoved(int position, int maximum);
    bool Dragging() const { return m_dragging; }

private:
    int m_current = 0; // the range maximum shown; 0 before the first count
    int m_referenceMax = 0;
    int m_referencePosition = 0;
    bool m_dragging = false;
};

enum class SimpleQueryResult
{
    Built,
    NoKeywords,     // empty, or blanks only: nothing changed
    BooleanOperator // focus, keywords and ranking were stored, the query was not
};

// Builds a simple search's query from `keywords` at `focus` (the slider's position) with the
// definition's Ignore Case and Wildcards: stores the focus, the keywords and the ranking (the
// keywords, lower-cased with Ignore Case), refuses an entry that is a Boolean operator, and
// stores the query.
SimpleQueryResult BuildSimpleQuery(CAVNewsSearchDef& def, const std::string& keywords, int focus);

// True when the keywords hold no entry (empty or blanks only).
bool KeywordsAreEmpty(const std::string& keywords);
