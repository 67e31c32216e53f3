#include "search/core/HitDate.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view SkipBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

// The text after its first word and the blanks that follow it.
std::string_view NextWord(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && !IsBlank(text[i]))
        ++i;
    return SkipBlanks(text.substr(i));
}

// The decimal number text starts with, and how many digits it took; false when text does not
// start with a digit. Never overflows.
bool LeadingNumber(std::string_view text, int64_t& value, size_t& digits)
{
    value = 0;
    for (digits = 0; digits < text.size() && IsDigit(text[digits]); ++digits)
        if (value <= (INT64_MAX - 9) / 10)
            value = value * 10 + (text[digits] - '0');
    return digits > 0;
}

int DaysInMonth(int64_t year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

int64_t LocalMidnight(int64_t year, int month, int64_t day)
{
    // mktime consults the time zone on every call; a run meets the same few days over and over.
    thread_local int64_t cachedKey = -1, cachedTime = 0;
    const int64_t key = (year * 100 + month) * 100 + day;
    if (key == cachedKey)
        return cachedTime;
    std::tm tm{};
    tm.tm_mday = static_cast<int>(day);
    tm.tm_mon = month - 1;
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_isdst = -1; // the platform decides daylight saving
    std::time_t t = std::mktime(&tm);
    cachedKey = key;
    cachedTime = t == static_cast<std::time_t>(-1) ? kUnknownHitDate : static_cast<int64_t>(t);
    return cachedTime;
}

// "YYYY-MM-DD" at the start of text, not followed by a further digit; false when text does not
// start so. A day the calendar lacks reads as unknown.
bool ReadIsoDate(std::string_view text, int64_t& result)
{
    static constexpr std::string_view kShape = "dddd-dd-dd";
    if (text.size() < kShape.size() || (text.size() > kShape.size() && IsDigit(text[kShape.size()])))
        return false;
    for (size_t i = 0; i < kShape.size(); ++i)
        if (kShape[i] == 'd' ? !IsDigit(text[i]) : text[i] != kShape[i])
            return false;
    auto number = [&text](size_t pos, size_t n) {
        int value = 0;
        for (size_t i = pos; i < pos + n; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        result = kUnknownHitDate;
    else
        result = LocalMidnight(year, month, day);
    return true;
}

} // namespace

int64_t ParseArticleDate(std::string_view input)
{
    std::string lower(SkipBlanks(input));
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view text = lower;

    int64_t iso = kUnknownHitDate;
    if (ReadIsoDate(text, iso))
        return iso;

    // A weekday comes first when the first blank stands after position 2 ("tue, 17 jan ...").
    size_t blank = 0;
    while (blank < text.size() && !IsBlank(text[blank]))
        ++blank;
    if (blank < text.size() && blank > 2)
        text = NextWord(text);

    int64_t day = 0;
    size_t digits = 0;
    if (!LeadingNumber(text, day, digits) || day < 1 || day > 31)
        day = 1;

    text = NextWord(text);
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    int month = 0;
    for (int i = 0; i < 12 && month == 0; ++i)
        if (text.substr(0, 3) == kMonths[i])
            month = i + 1;
    if (month == 0)
        return kUnknownHitDate;

    // The year is the next number; one followed by ':' is the time of a date without a year.
    text = NextWord(text);
    int64_t year = 0;
    if (!LeadingNumber(text, year, digits) || (digits < text.size() && text[digits] == ':'))
        return kUnknownHitDate;
    if (year < 1900)
        year += year <= 36 ? 2000 : 1900;
    if (year > 9999)
        year = 9999;
    return LocalMidnight(year, month, day);
}

std::string HitDateText(int64_t date, HitDateForm form)
{
    if (date == kUnknownHitDate)
        return {};
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(date);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return {};
    char buf[64];
    switch (form) {
    case HitDateForm::kDayMonthYear:
        std::snprintf(buf, sizeof buf, "%02d %s %02d", tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year % 100);
        return buf;
    case HitDateForm::kMonthDayYear:
        std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
        return buf;
    case HitDateForm::kLocaleDayMonthYear:
        return std::string(buf, std::strftime(buf, sizeof buf, "%d %b %y", &tm));
    }
    return {};
}
