#pragma once
// The mail that reports the new hits of a run to the search's recipients. Shared by both search
// kinds: the text and the subject depend only on the values below.

#include <cstdint>
#include <ctime>
#include <string>

class COutgoingMessage;
class CSearchHitList;

struct NewHitsReport
{
    std::string searchName;
    std::string recipients;     // SearchMailAddr
    std::time_t completed = 0;  // when the run ended
    unsigned newHits = 0;       // hits of the run
    uint32_t maxHits = 500;     // SearchMaxHits
    uint32_t notification = 1;  // MailNotification: bit value 2 lists the hits
    uint32_t mailMaxHits = 500; // MailMaxHits: the most hits listed
};

// MailNotification bit that asks for the list of hits.
inline constexpr uint32_t kNotifyListHits = 2;

// The report text, CR LF line ends. hits is the run file read newest first (may be null when
// the notification lists no hits): each with its date (blank when unknown) and subject decoded,
// and its author as a mailto: link to the address alone.
std::string BuildNewHitsReportText(const NewHitsReport& report, const CSearchHitList* hits);

// The notification mail: subject "Quillsweep Results: " + name, To the recipients, the text
// above as body; everything else empty for the sender to fill.
void BuildNewHitsReportMessage(const NewHitsReport& report, const CSearchHitList* hits,
                               COutgoingMessage& out);
