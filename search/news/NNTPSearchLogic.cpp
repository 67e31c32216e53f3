/*
 * Turns the replies of a news-server search run into decisions and hits, without a connection.
 * ComputeGroupRange picks where in a group to resume from the stored marker, and IntersectMatches
 * keeps the articles both header searches matched. ParseOverviewLine and ParseHeaderLines fill a
 * CSearchHit from an overview line or a HEAD reply. Each parse starts from a fresh hit and reduces
 * the message-id with StripMessageId.
 */
#include "search/news/NNTPSearchLogic.h"

#include "search/core/HitDate.h"
#include "search/core/SearchHit.h"
#include "search/news/NNTPClient.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_set>

namespace {

std::string Trim(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t");
    // Only spaces and tabs count as blanks; a trailing CR is kept.
    return text.substr(begin, end - begin + 1);
}

void ResetHit(CSearchHit& hit)
{
    hit = CSearchHit();
    // Every parsed hit starts marked unread and new, even one whose line is then rejected.
    hit.flags = kHitUnread | kHitNew;
}

bool StartsWithNoCase(const std::string& line, const char* name)
{
    // The name includes its colon, so "Subject:" does not match "Subject-Line: x".
    size_t n = std::strlen(name);
    if (line.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

} // namespace

GroupRange ComputeGroupRange(const std::string& marker, const std::string& first, const std::string& last)
{
    GroupRange range;
    range.start = first;
    // Numbers are compared whole: one cut to its first digits would compare equal to another.
    int64_t f = 0, l = 0, m = 0;
    // An empty marker, or any number that does not parse, searches from the group's first article
    // without a skip.
    if (marker.empty() || !ParseArticleNumber(marker, m) || !ParseArticleNumber(first, f) ||
        !ParseArticleNumber(last, l))
        return range;
    // Some servers report last < first; a marker between the two still counts.
    const bool inRange = (f <= m && m <= l) || (l < f && l <= m && m <= f);
    if (!inRange)
        return range; // expired or renumbered: from the group's first article
    if (m == l) {
        range.skip = true;
        return range;
    }
    // The start is the marker itself, so Range() gives "150-" and the range reaches back to
    // include the marker article.
    range.start = std::to_string(m);
    return range;
}

std::vector<std::string> IntersectMatches(const std::vector<std::string>& subjectMatches,
                                          const std::vector<std::string>& fromMatches)
{
    // The set gives a constant-time lookup for each From match. Duplicates in fromMatches are
    // kept.
    std::unordered_set<std::string> subjects(subjectMatches.begin(), subjectMatches.end());
    std::vector<std::string> both;
    for (const auto& number : fromMatches)
        if (subjects.count(number))
            both.push_back(number);
    return both;
}

std::string StripMessageId(const std::string& text)
{
    std::string id = Trim(text);
    // " <a@b> " becomes "a@b", while "<a@b" keeps its bracket.
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>')
        id = id.substr(1, id.size() - 2);
    return id;
}

bool ParseOverviewLine(const std::string& line, const std::array<int, 7>& positions, CSearchHit& hit)
{
    ResetHit(hit);
    // Everything before the first TAB is skipped, and a line with no TAB is rejected.
    size_t tab = line.find('\t');
    if (tab == std::string::npos)
        return false;
    std::vector<std::string> fields;
    size_t pos = tab + 1;
    for (;;) {
        size_t next = line.find('\t', pos);
        if (next == std::string::npos) {
            // The last field runs to the end of the line, so an empty field after a final TAB
            // still counts.
            fields.push_back(line.substr(pos));
            break;
        }
        fields.push_back(line.substr(pos, next - pos));
        pos = next + 1;
    }
    if (fields.size() < 7)
        return false;
    // The positions come from the caller, so each is checked against this line's field count
    // before indexing.
    for (int p : positions)
        if (p < 0 || static_cast<size_t>(p) >= fields.size())
            return false;
    // A message-id out of its angle brackets means the fields are shifted (a TAB inside a
    // subject): the line cannot be trusted.
    const std::string id = Trim(fields[positions[3]]);
    // "<>" alone is rejected by the size check.
    if (id.size() < 3 || id.front() != '<' || id.back() != '>')
        return false;
    hit.subject = fields[positions[0]];
    hit.from = fields[positions[1]];
    hit.date = ParseArticleDate(fields[positions[2]]);
    hit.messageId = StripMessageId(fields[positions[3]]);
    hit.references = fields[positions[4]];
    hit.bytes = fields[positions[5]];
    hit.lines = fields[positions[6]];
    return true;
}

bool ParseHeaderLines(const std::vector<std::string>& lines, CSearchHit& hit)
{
    ResetHit(hit);
    static const char* const kNames[] = {
        "Subject:", "From:", "Date:", "Message-ID:", "References:", "Bytes:", "Lines:"};
    std::string values[7];
    int current = -1; // the header the next continuation line belongs to; -1 another one
    for (const auto& raw : lines) {
        std::string line = raw;
        // The CR is dropped before the blank-line test, so a line of "\r" alone also ends the
        // header block.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break; // the end of the header block
        if (line[0] == ' ' || line[0] == '\t') {
            // RFC 5322 2.2.3: a folded line continues the header before it.
            if (current >= 0)
                values[current] += " " + Trim(line);
            continue;
        }
        // Reset before matching, so a continuation of an unrecognised header never extends the
        // known header before it.
        current = -1;
        for (int i = 0; i < 7; ++i) {
            if (StartsWithNoCase(line, kNames[i])) {
                // "subject:  Hi " gives "Hi".
                values[i] = Trim(line.substr(std::strlen(kNames[i])));
                current = i;
                break;
            }
        }
    }
    hit.subject = values[0];
    hit.from = values[1];
    hit.date = ParseArticleDate(values[2]);
    hit.messageId = StripMessageId(values[3]);
    hit.references = values[4];
    hit.bytes = values[5];
    hit.lines = values[6];
    // True even when no header matched, leaving the hit's text fields empty.
    return true;
}
