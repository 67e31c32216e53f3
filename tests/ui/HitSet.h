#pragma once
// A test search set whose hit list is sorted and filtered as the real sets do, and whose marks
// stick; every operation the window calls is recorded in `calls`.

#include "UiTestSupport.h"

#include <algorithm>
#include <functional>

// A set whose hit list is sorted and filtered as the real sets do, and whose marks stick.
class HitSet : public FakeSearchSet
{
public:
    using FakeSearchSet::FakeSearchSet;
    void AddHit(const std::string& search, const std::string& id, const std::string& subject, int64_t date,
                const std::string& group, const std::string& from, int flags, const std::string& url)
    {
        CSearchHit h;
        h.messageId = id;
        h.subject = subject;
        h.date = date;
        h.newsgroup = group;
        h.from = from;
        h.flags = flags;
        h.url = url;
        At(search).hits.push_back(h);
    }
    void OpenHitList(const char* name, int order, bool, bool includeRead) override
    {
        if (whenRead)
            whenRead(name);
        m_list.clear();
        m_pos = 0;
        if (!SearchExists(name))
            return;
        for (const CSearchHit& h : At(name).hits)
            if (includeRead || !h.IsRead())
                m_list.push_back(h);
        auto key = [order](const CSearchHit& h) {
            switch (order / 2) {
            case 0:
                return std::to_string(h.date + 1000000000000LL);
            case 1:
                return h.subject;
            case 2:
                return h.newsgroup;
            default:
                return h.from;
            }
        };
        std::stable_sort(m_list.begin(), m_list.end(), [&](const CSearchHit& a, const CSearchHit& b) {
            return order % 2 ? key(b) < key(a) : key(a) < key(b);
        });
        lastOrder = order;
    }
    CSearchHit* GetNextHit(const char*) override
    {
        return m_pos < m_list.size() ? &m_list[m_pos++] : nullptr;
    }
    bool GetHitUrl(const char* key, std::string& url) override
    {
        for (const CSearchHit& h : m_list)
            if (h.messageId == key) {
                url = h.url;
                return true;
            }
        return false;
    }
    bool MarkHit(const char* name, const char* key, int flags) override
    {
        calls.push_back(std::string("mark ") + name + " " + key + " " + std::to_string(flags));
        for (CSearchHit& h : At(name).hits)
            if (h.messageId == key)
                h.flags = (h.flags & kHitNew) | (flags == kMarkRead ? kHitRead : kHitUnread);
        return true;
    }
    bool MarkAllHits(const char* name, int flags) override
    {
        calls.push_back(std::string("markAll ") + name + " " + std::to_string(flags));
        return true;
    }
    void CopySearch(const char* name, const char* newName) override
    {
        calls.push_back(std::string("copy ") + name + " -> " + newName);
        AddSearch(newName);
    }
    bool StartSearch(const char* name) override
    {
        calls.push_back(std::string("start ") + name);
        return true;
    }
    void StartAllSearches() override { calls.push_back("startAll"); }
    void ClearSearchResults(const char* name) override { calls.push_back(std::string("clear ") + name); }
    bool IsAutoSearchEnabled(const char* name) override { return std::string(name) == "Alpha"; }

    int lastOrder = -1;
    // Runs as a search's hits are read (a real set may ask the user something then).
    std::function<void(const std::string&)> whenRead;

private:
    std::vector<CSearchHit> m_list;
    size_t m_pos = 0;
};
