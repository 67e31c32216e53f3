#pragma once
// One hit of a search and the owning, sorted list of hits that the views and reports read.

#include "platform/PageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Flag bits of a hit.
enum HitFlags : int
{
    kHitUnread = 1,
    kHitRead = 2,
    kHitNew = 4
};

// Sort codes of a hit list. kHitSortKeep is the list pane's "keep the current order" value and
// is never a valid order of a list.
enum HitSortOrder : int
{
    kSortDateOldest = 0,
    kSortDateNewest = 1,
    kSortSubjectAZ = 2,
    kSortSubjectZA = 3,
    kSortGroupAZ = 4,
    kSortGroupZA = 5,
    kSortFromAZ = 6,
    kSortFromZA = 7,
    kHitSortKeep = 8,
};

inline bool IsValidHitSortOrder(int order)
{
    return order >= kSortDateOldest && order <= kSortFromZA;
}

class CSearchHit
{
public:
    int flags = kHitUnread;
    std::string newsgroup;
    std::string subject;
    std::string from;
    int64_t date = 0;      // seconds since 1970 (time_t)
    std::string messageId; // without angle brackets; the hit's key within its search
    // Filled only from article headers by the news-server engine; never kept in a history.
    std::string references;
    std::string bytes;
    std::string lines;
    std::string url;

    bool IsRead() const { return (flags & kHitRead) != 0; }
    bool IsNew() const { return (flags & kHitNew) != 0; }
};

// Owns its hits, kept in blocks that double in size, so that a long list costs a few large
// allocations rather than one per hit. Pointers handed out stay valid until the list is
// destroyed.
class CSearchHitList
{
public:
    CSearchHitList() = default;
    ~CSearchHitList();
    CSearchHitList(const CSearchHitList&) = delete;
    CSearchHitList& operator=(const CSearchHitList&) = delete;

    size_t size() const { return m_hits.size(); }
    bool empty() const { return m_hits.empty(); }
    CSearchHit* operator[](size_t i) const { return m_hits[i]; }
    std::vector<CSearchHit*>::const_iterator begin() const { return m_hits.begin(); }
    std::vector<CSearchHit*>::const_iterator end() const { return m_hits.end(); }

    // Appends a hit (moved in) and returns the list's copy.
    CSearchHit& Add(CSearchHit&& hit);

    // Orders the hits, taken to be in file order, by a sort code 0-7 with its tie rule: for the
    // date orders hits of equal date keep their file order, for the text orders a later hit comes
    // before an earlier one with an equal text. Returns false (list unchanged) for another code.
    bool Sort(int order);

private:
    struct Block
    {
        qs::PageBuffer memory;
        size_t capacity = 0; // hits
        size_t used = 0;
    };
    std::vector<Block> m_blocks;
    std::vector<CSearchHit*> m_hits;
};

// The subject as the subject orders compare it: without one leading "Re: " (exactly so).
std::string_view ComparedSubject(std::string_view subject);
// Compares ignoring ASCII letter case (as lower case), bytes unsigned.
int CompareIgnoringCase(std::string_view a, std::string_view b);
