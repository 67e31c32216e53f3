/*
 * Builds the query of an AltaVista simple search from typed keywords and a focus level. The
 * keywords are split into entries, with quoted phrases kept as one, and each word is lower-cased
 * or given a trailing '*' as the search's options ask. The entries are then joined with AND, OR
 * and NEAR following the kPatterns row for the entry count and focus. CFocusScale keeps the focus
 * slider in step as the number of entries, and so its range, changes. BuildSimpleQuery ties these
 * together and writes the results into the definition.
 */
#include "search/web/SimpleQuery.h"

#include "search/core/Utf8Text.h"
#include "search/web/AVNewsSearchDef.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// One row of the pattern table: entries 0.. are joined by the head operators in turn, the
// remaining ones by `rest`, in parentheses when `group`. words 4 stands for four or more.
struct FocusPattern
{
    int words;
    int focus;
    std::array<const char*, 2> head;
    const char* rest;
    bool group;
};

// Rows are matched on exact word count (capped at 4) and focus, so focus must lie within
// 1..FocusRangeMax for the entry count, or FocusQuery yields an empty query.
const FocusPattern kPatterns[] = {
    {0, 1, {}, "OR", false},
    {1, 1, {}, "OR", false},
    {2, 1, {}, "OR", false},
    {2, 2, {}, "AND", false},
    {2, 3, {}, "NEAR", false},
    {3, 1, {}, "OR", false},
    {3, 2, {"AND"}, "OR", true},
    {3, 3, {"NEAR"}, "OR", true},
    {3, 4, {}, "AND", false},
    {3, 5, {"NEAR"}, "AND", true},
    {3, 6, {}, "NEAR", false},
    {4, 1, {}, "OR", false},
    {4, 2, {"AND"}, "OR", true},
    {4, 3, {"NEAR"}, "OR", true},
    {4, 4, {"AND", "AND"}, "OR", true},
    {4, 5, {"NEAR", "AND"}, "OR", true},
    {4, 6, {"NEAR", "NEAR"}, "OR", true},
    {4, 7, {}, "AND", false},
    {4, 8, {"NEAR", "AND"}, "AND", true},
    {4, 9, {"NEAR", "NEAR"}, "AND", true},
    {4, 10, {}, "NEAR", false},
};

std::string Lower(const std::string& text)
{
    // Lower-casing goes through QString, so letters beyond ASCII in UTF-8 text are lowered too.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toLower()
        .toUtf8()
        .toStdString();
}

bool IsBooleanOperator(const std::string& entry)
{
    std::string upper = entry;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return upper == "AND" || upper == "OR" || upper == "NEAR" || upper == "NOT";
}

} // namespace

std::vector<std::string> KeywordEntries(const std::string& keywords,
                                        const std::function<std::string(const std::string&)>& transform)
{
    std::vector<std::string> entries;
    bool inPhrase = false;
    size_t pos = 0;
    // CR is not a separator here, so it stays part of a token.
    while ((pos = keywords.find_first_not_of(" \t\n", pos)) != std::string::npos) {
        const size_t end = std::min(keywords.find_first_of(" \t\n", pos), keywords.size());
        const std::string token = keywords.substr(pos, end - pos);
        pos = end;
        const std::string placed = transform ? transform(token) : token;
        if (!inPhrase) {
            entries.push_back(placed);
            // A token that opens a quote without closing it starts a phrase; later tokens are
            // added to it with single blanks until one ends with a quote.
            inPhrase = token.front() == '"' && token.back() != '"';
        } else {
            entries.back() += " " + placed;
            inPhrase = token.back() != '"';
        }
    }
    return entries;
}

std::string TransformKeyword(const std::string& token, bool ignoreCase, bool wildcard)
{
    std::string out = ignoreCase ? Lower(token) : token;
    if (!wildcard || out.empty())
        return out;
    const bool opens = out.front() == '"';
    // The size check keeps a lone '"' from counting as both the opening and the closing quote.
    const bool closes = out.back() == '"' && out.size() > (opens ? 1u : 0u);
    const size_t begin = opens ? 1 : 0;
    const size_t end = out.size() - (closes ? 1 : 0);
    // The star goes before any closing quote and only when three or more characters remain inside
    // the quotes. Examples: "cam" gives "cam*", '"digital' gives '"digital*', and "ab" stays as it
    // is.
    if (Utf8Length(std::string_view(out).substr(begin, end - begin)) >= 3)
        return out.substr(0, end) + "*" + out.substr(end);
    return out;
}

int FocusRangeMax(size_t entries)
{
    // The range matches the pattern rows: 1, 3, 6 and 10 focus steps for up to 1, 2, 3, and 4 or
    // more entries.
    return entries <= 1 ? 1 : entries == 2 ? 3 : entries == 3 ? 6 : 10;
}

std::string FocusQuery(const std::vector<std::string>& entries, int focus)
{
    const int words = static_cast<int>(std::min<size_t>(entries.size(), 4));
    for (const FocusPattern& p : kPatterns) {
        if (p.words != words || p.focus != focus)
            continue;
        std::string out;
        size_t i = 0;
        // Head operators are used one per entry while entries remain. Example: entries a b c d e
        // at focus 5 give "a NEAR b AND (c OR d OR e)".
        for (const char* op : p.head) {
            if (op && i < entries.size())
                out += entries[i++] + " " + op + " ";
        }
        std::string rest;
        for (size_t j = i; j < entries.size(); ++j)
            rest += (j > i ? std::string(" ") + p.rest + " " : std::string()) + entries[j];
        out += p.group ? "(" + rest + ")" : rest;
        return out;
    }
    return {};
}

std::optional<CFocusScale::Placement> CFocusScale::Recount(size_t entries, int shownPosition,
                                                           uint32_t storedFocus)
{
    // Nothing is placed while the user drags, so a recount never moves the handle under the
    // pointer.
    if (m_dragging)
        return std::nullopt;
    const int n = FocusRangeMax(entries);
    auto within = [n](int64_t p) { return static_cast<int>(std::clamp<int64_t>(p, 1, n)); };
    // m_current of 0 means the scale has not been placed yet; the stored focus, clamped to the new
    // range, becomes the reference.
    if (m_current == 0) {
        const int p = within(storedFocus);
        m_current = m_referenceMax = n;
        m_referencePosition = p;
        return Placement{n, p};
    }
    if (n == m_referenceMax) {
        m_current = n;
        return Placement{n, within(m_referencePosition)};
    }
    if (n != m_current) {
        int p;
        // Middle positions: a range of 3 gives 2, 6 gives 4, and 10 gives 6.
        if (shownPosition == 1 && m_referenceMax == 1) {
            // From one word to more: the middle of the new range becomes the reference.
            m_referenceMax = n;
            m_referencePosition = n / 2 + 1;
            p = m_referencePosition;
        } else {
            // The reference position is scaled to the new range, rounding up. Example: position 2
            // of 3 moved to a range of 6 gives (12 + 2) / 3 = 4.
            p = static_cast<int>((int64_t{m_referencePosition} * n + m_referenceMax - 1) / m_referenceMax);
        }
        m_current = n;
        return Placement{n, within(p)};
    }
    return Placement{n, within(shownPosition)};
}

void CFocusScale::EndDrag(int position, int maximum)
{
    m_dragging = false;
    UserMoved(position, maximum);
}

void CFocusScale::UserMoved(int position, int maximum)
{
    // The user's choice becomes the reference, so later range changes scale from it rather than
    // from a recomputed position.
    m_referencePosition = position;
    m_referenceMax = maximum;
}

bool KeywordsAreEmpty(const std::string& keywords)
{
    return keywords.find_first_not_of(" \t\r\n") == std::string::npos;
}

SimpleQueryResult BuildSimpleQuery(CAVNewsSearchDef& def, const std::string& keywords, int focus)
{
    // Blanks alone give no entry and so no query: they count as no keywords at all.
    if (KeywordsAreEmpty(keywords))
        return SimpleQueryResult::NoKeywords;
    // A focus below 1 is stored as 1. The keywords and ranking are written before the operator
    // check, so a BooleanOperator result still leaves them updated while the query stays as it
    // was.
    def.focusLevel = static_cast<uint32_t>(std::max(focus, 1));
    def.keywords = keywords;
    // The ranking is the typed keywords, lowered when case is ignored, and never carries wildcard
    // stars.
    def.ranking = def.ignoreCase ? Lower(keywords) : keywords;
    const bool ignoreCase = def.ignoreCase != 0, wildcard = def.wildcard != 0;
    const std::vector<std::string> entries = KeywordEntries(
        keywords, [&](const std::string& token) { return TransformKeyword(token, ignoreCase, wildcard); });
    // An entry reading AND, OR, NEAR or NOT, in any case, stops the build, since the focus
    // patterns supply the operators themselves.
    if (std::any_of(entries.begin(), entries.end(), IsBooleanOperator))
        return SimpleQueryResult::BooleanOperator;
    def.query = FocusQuery(entries, focus);
    return SimpleQueryResult::Built;
}
