#pragma once
// The mail that reports a run's new hits to the search's recipients, the same for both search
// kinds: a summary, and with the list flag the newest hits of the run file.

#include "search/OutgoingMessage.h"

#include <cstdint>
#include <ctime>
#include <string>

class CSearchHitList;

struct NewHitsReportInput
{
    std::string searchName;
    std::string mailAddresses;
    int mailNotification = 1; // bit value 2: list the hits
    uint32_t mailMaxHits = 500;
    uint32_t maxHits = 500;
    uint32_t newHits = 0;
    std::time_t completed = 0; // when the run ended
};

// The report text. hits (the run file read newest first) is used only with the list flag.
std::string FormatNewHitsReport(const NewHitsReportInput& input, const CSearchHitList* hits);

// The notification mail carrying that text to input.mailAddresses.
COutgoingMessage MakeNewHitsReport(const NewHitsReportInput& input, const CSearchHitList* hits);
