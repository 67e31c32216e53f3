#pragma once
// A hit's date: read from an article's Date header or a result page's date text, and written
// for a person. A date that cannot be read is unknown and never made up: it is 0 in hits and
// histories, shows and is written blank, and sorts as the oldest (OrderHitPositions).

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int64_t kUnknownHitDate = 0;

// The local midnight of a date such as "Tue, 17 Jan 98 10:00:00 GMT": an optional weekday
// (a first word longer than two characters), the day (a day outside 1-31 reads as 1), the month
// by its first three letters, the year (two-digit years 00-36 are 2000-2036, 37-99 are
// 1937-1999); or of a date in the ISO form "1996-12-20". Time of day and zone are ignored.
// kUnknownHitDate when there is no month name, no year or no valid ISO day.
int64_t ParseArticleDate(std::string_view text);

// How a hit's date is written for a person, from its local day.
enum class HitDateForm
{
    kDayMonthYear,       // "%d %b %y" with English month names: files and mail are the program's
    kMonthDayYear,       // "%m/%d/%y"
    kLocaleDayMonthYear, // "%d %b %y" in the user's locale: the list pane
};
// The date in that form; empty for kUnknownHitDate.
std::string HitDateText(int64_t date, HitDateForm form);
