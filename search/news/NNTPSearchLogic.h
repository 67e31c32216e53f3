#pragma once
// The decisions of a news-server search run that need no connection: which article range of a
// group to search, how the Subject and From matches combine, how an overview line or a HEAD
// reply becomes a hit (its date read by ParseArticleDate, search/core/HitDate).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CSearchHit;

// The range of one group to search, from its marker and the GROUP reply's first and last
// article numbers. A marker that is not an article number counts as none.
struct GroupRange
{
    bool skip = false; // nothing new since the marker: no search, the marker stays
    std::string start; // the first article to search
    std::string Range() const { return start + "-"; }
};
GroupRange ComputeGroupRange(const std::string& marker, const std::string& first, const std::string& last);

// The article numbers both header searches returned, in the order of the From matches.
std::vector<std::string> IntersectMatches(const std::vector<std::string>& subjectMatches,
                                          const std::vector<std::string>& fromMatches);

// One overview line ("number TAB field TAB ...") into hit; positions are the indexes of Subject,
// From, Date, Message-ID, References, Bytes and Lines among the fields after the number. False
// when the line holds fewer than seven fields, a position lies outside them, or the message-id
// field is not in angle brackets (the article's HEAD tells then).
bool ParseOverviewLine(const std::string& line, const std::array<int, 7>& positions, CSearchHit& hit);

// HEAD reply lines into hit: header names are matched ignoring case, continuation lines are
// unfolded, a later occurrence of a header replaces an earlier one. Always true.
bool ParseHeaderLines(const std::vector<std::string>& lines, CSearchHit& hit);

// A message-id without its angle brackets (only when both are there), blanks trimmed.
std::string StripMessageId(const std::string& text);
