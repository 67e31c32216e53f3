/*
 * Turns an AltaVista search's free query and its four optional filters into the single advanced
 * query text. JoinFilterWords splits each filter's word list into terms, keeping quoted phrases
 * whole, and joins them with the filter's operator. BuildFilteredQuery wraps the query in
 * parentheses and appends one clause per enabled filter that has terms.
 */
#include "search/web/QueryCompiler.h"

#include "search/web/AVNewsSearchDef.h"

#include <vector>

std::string JoinFilterWords(const std::string& words, const std::string& separator)
{
    static const char kDelimiters[] = " \t\r\n";
    std::vector<std::string> terms;
    std::string phrase;
    bool inPhrase = false;

    size_t pos = words.find_first_not_of(kDelimiters);
    while (pos != std::string::npos) {
        size_t end = words.find_first_of(kDelimiters, pos);
        std::string piece = words.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = words.find_first_not_of(kDelimiters, end);

        if (inPhrase) {
            phrase += ' ';
            phrase += piece;
            // A phrase ends at the first piece whose last character is a quote. Example: words
            // 'foo "bar baz" qux' with " OR " give 'foo OR "bar baz" OR qux'.
            if (piece.back() == '"') {
                terms.push_back(std::move(phrase));
                phrase.clear();
                inPhrase = false;
            }
        } else if (piece.front() == '"' && !(piece.size() >= 2 && piece.back() == '"')) {
            phrase = std::move(piece);
            inPhrase = true;
        } else {
            terms.push_back(std::move(piece));
        }
    }
    if (inPhrase)
        terms.push_back(phrase + '"');

    std::string out;
    for (size_t i = 0; i < terms.size(); ++i) {
        if (i > 0)
            out += separator;
        out += terms[i];
    }
    return out;
}

void BuildFilteredQuery(std::string& out, const CAVNewsSearchDef& def)
{
    if (!def.newsgroupsFilterOn && !def.keywordsFilterOn && !def.subjectFilterOn && !def.fromFilterOn) {
        out = def.query;
        return;
    }
    // Example: query "cajun" with the newsgroup filter set to include "food" gives "(cajun)\r\n
    // AND newsgroups:(food)". The newsgroup list is always joined with OR; the other three use OR
    // or AND as their "any" flags choose.
    out = "(" + def.query + ")";
    // An enabled filter whose words are all delimiters adds no clause, like an empty one.
    auto clause = [&out](bool on, const std::string& words, const char* head, const std::string& sep) {
        if (!on)
            return;
        std::string joined = JoinFilterWords(words, sep);
        if (joined.empty())
            return;
        out += "\r\n";
        out += head;
        out += joined;
        out += ")";
    };
    clause(def.newsgroupsFilterOn, def.newsgroups,
           def.newsgroupsInclude ? " AND newsgroups:(" : " AND NOT newsgroups:(", " OR ");
    auto anyAll = [](uint32_t any) { return std::string(any ? " OR " : " AND "); };
    clause(def.keywordsFilterOn, def.excludedKeywords, " AND NOT (", anyAll(def.keywordsAny));
    clause(def.subjectFilterOn, def.excludedSubjectWords, " AND NOT subject:(", anyAll(def.subjectAny));
    clause(def.fromFilterOn, def.excludedAuthors, " AND NOT from:(", anyAll(def.fromAny));
}
