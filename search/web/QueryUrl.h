#pragma once
// The query URL of the web search server (the "AltaVistaQueryURL" setting) as the engine dialog
// takes it, and the example servers it shows.

#include <string>

// The URL as stored: blanks around it trimmed; "http://" put in front when no scheme
// ("letters:" followed by "//") starts it; only the scheme and the host lower-cased, never the
// path; the query part (from the first "?") dropped, since each request appends its own. Empty
// when nothing but blanks was typed.
std::string NormaliseQueryUrl(const std::string& typed);

// The example servers the dialog lists under its field, for display only.
struct QueryUrlExample
{
    const char* label;
    const char* url;
};
inline constexpr QueryUrlExample kQueryUrlExamples[] = {
    {"AltaVista Palo Alto - USA (** recommended **):", "http://www.altavista.com/cgi-bin/query"},
    {"AltaVista Northern Europe:", "http://altavista.telia.com/cgi-bin/telia"},
    {"AltaVista Australia:", "http://altavista.yellowpages.com.au/cgi-bin/telstra"},
};
