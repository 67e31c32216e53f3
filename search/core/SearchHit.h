#pragma once
// One hit of a search and the owning, sorted list of hits that the views and reports read.

#include "platform/PageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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
    int64_t date = 0;      // seconds since 1970 (time_t); 0 when unknown (search/core/HitDate)
    std::string messageId; // without angle brackets; the hit's key within its search
    // Filled only from article headers by the news-server engine; never kept in a history.
    std::string references;
    std::string bytes;
    std::string lines;
    std::string url;

    bool IsRead() const { return (flags & kHitRead) != 0; }
    bool IsNew() const { return (flags & kHitNew) != 0; }
};

class CHitTable;

// Owns its hits, kept in blocks that double in size, so that a long list costs a few large
// allocations rather than one per hit. Pointers handed out stay valid until the list is
// destroyed.
//
// A list read from a history holds a compact CHitTable instead, and makes its CSearchHit records
// from it the first time a hit is asked for (operator[], begin, Add, Sort); size and TakeTable
// never make them. One thread at a time, const calls included.
class CSearchHitList
{
public:
    CSearchHitList();
    explicit CSearchHitList(std::unique_ptr<CHitTable> table);
    ~CSearchHitList();
    CSearchHitList(const CSearchHitList&) = delete;
    CSearchHitList& operator=(const CSearchHitList&) = delete;

    size_t size() const;
    bool empty() const { return size() == 0; }
    CSearchHit* operator[](size_t i) const { return Hits()[i]; }
    std::vector<CSearchHit*>::const_iterator begin() const { return Hits().begin(); }
    std::vector<CSearchHit*>::const_iterator end() const { return Hits().end(); }

    // Appends a hit (moved in) and returns the list's copy.
    CSearchHit& Add(CSearchHit&& hit);

    // Orders the hits, taken to be in file order, by a sort code 0-7 with its tie rule: for the
    // date orders an unknown date is the oldest and hits of equal date keep their file order, for
    // the text orders a later hit comes before an earlier one with an equal text. Returns false
    // (list unchanged) for another code.
    bool Sort(int order);

    // The hits as a compact table, in the list's order; the list is left empty. The table it was
    // read into when it has one, else one made of its records.
    std::unique_ptr<CHitTable> TakeTable();

private:
    struct Block
    {
        qs::PageBuffer memory;
        size_t capacity = 0; // hits
        size_t used = 0;
    };
    const std::vector<CSearchHit*>& Hits() const;
    CSearchHit& AddRecord(CSearchHit&& hit);
    void Clear();

    // Mutable: the records of a read list are made on first use, from const calls too.
    mutable std::vector<Block> m_blocks;
    mutable std::vector<CSearchHit*> m_hits;
    mutable std::unique_ptr<CHitTable> m_table; // until the records are made of it
};

// The sort key of one hit: its date for the date orders, its compared text for the others.
struct HitSortKey
{
    int64_t date = 0;
    std::string_view text; // must stay valid while the order is made
};

// The positions 0 .. count-1 of hits in file order, put into the order of a sort code 0-7 with
// its tie rule (see CSearchHitList::Sort). keyOf(position, order) gives a hit's key. Every list
// of hits sorts through this one rule. False (out untouched) for another code.
bool OrderHitPositions(size_t count, int order, const std::function<HitSortKey(size_t, int)>& keyOf,
                       uint32_t* out);

// The text a text order compares: the subject less one leading "Re: " (orders 2-3), the
// newsgroup (4-5), from (6-7).
std::string_view SortedText(int order, std::string_view subject, std::string_view newsgroup,
                            std::string_view from);

// The subject as the subject orders compare it: without one leading "Re: " (exactly so).
std::string_view ComparedSubject(std::string_view subject);
// Compares ignoring ASCII letter case (as lower case), bytes unsigned.
int CompareIgnoringCase(std::string_view a, std::string_view b);
