/*
 * Runs BuildFilteredQuery over a table of search definitions and compares each compiled string
 * exactly. Each case starts from a default CAVNewsSearchDef and its setup writes only the fields
 * it needs. The expected strings show the shape of the output. With no filter on, the query passes
 * through unchanged. With any filter on, the query is wrapped in parentheses, and each filter that
 * has words adds a CR LF line with AND or AND NOT.
 */
#include "search/web/AVNewsSearchDef.h"
#include "search/web/QueryCompiler.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A label printed on failure, a setup that writes fields of a fresh definition, and the exact
// compiled text.
struct QueryCase
{
    const char* label;
    std::function<void(CAVNewsSearchDef&)> setup;
    const char* expected;
};

TEST(BuildFilteredQuery, CompilesQueryAndFilters)
{
    const QueryCase cases[] = {
        {"no filter keeps the query as written", [](auto& d) { d.query = "a AND (b OR c)"; },
         "a AND (b OR c)"},
        {"a filter on with empty words only adds parentheses",
         [](auto& d) {
             d.query = "q";
             d.keywordsFilterOn = 1;
         },
         "(q)"},
        {"a filter of delimiters only adds no clause",
         [](auto& d) {
             d.query = "q";
             d.subjectFilterOn = 1;
             // Blanks, tabs, CR and LF alone yield no words, so the query is wrapped but gets no
             // clause.
             d.excludedSubjectWords = " \t\r\n ";
         },
         "(q)"},
        {"first example",
         [](auto& d) {
             d.query = "cajun AND (cooking OR recipies)";
             d.newsgroupsFilterOn = 1;
             d.newsgroupsInclude = 1;
             d.newsgroups = "food";
         },
         "(cajun AND (cooking OR recipies))\r\n AND newsgroups:(food)"},
        {"excluded newsgroups always join with OR",
         [](auto& d) {
             d.query = "q";
             d.newsgroupsFilterOn = 1;
             // Include 0 makes the clause AND NOT. keywordsAny is cleared to show that it does not
             // change the OR between newsgroups. The double blank yields no empty term.
             d.newsgroupsInclude = 0;
             d.newsgroups = "comp.lang  alt.test";
             d.keywordsAny = 0;
         },
         "(q)\r\n AND NOT newsgroups:(comp.lang OR alt.test)"},
        {"all words, any word, subject and author clauses in order",
         [](auto& d) {
             d.query = "q";
             d.fromFilterOn = 1;
             d.fromAny = 1;
             d.excludedAuthors = "bob@x carol@y";
             d.keywordsFilterOn = 1;
             d.keywordsAny = 0;
             d.excludedKeywords = "x y";
             d.subjectFilterOn = 1;
             d.subjectAny = 5; // a stored 5 is true
             d.excludedSubjectWords = "s t";
         },
         "(q)\r\n AND NOT (x AND y)\r\n AND NOT subject:(s OR t)\r\n AND NOT from:(bob@x OR carol@y)"},
        {"a phrase is one term with single blanks",
         [](auto& d) {
             d.keywordsFilterOn = 1;
             d.keywordsAny = 1;
             d.excludedKeywords = "a \"two\t\twords\" b";
         },
         "()\r\n AND NOT (a OR \"two words\" OR b)"},
        {"a single quoted word is a whole phrase",
         [](auto& d) {
             d.keywordsFilterOn = 1;
             d.keywordsAny = 1;
             d.excludedKeywords = "\"one\" b";
         },
         "()\r\n AND NOT (\"one\" OR b)"},
        {"an unclosed phrase is closed at the end",
         [](auto& d) {
             d.keywordsFilterOn = 1;
             // keywordsAny keeps its default, which the expected AND shows joins all the words.
             d.excludedKeywords = "a \"open phrase";
         },
         "()\r\n AND NOT (a AND \"open phrase\")"},
        {"a lone quote opens a phrase",
         [](auto& d) {
             d.keywordsFilterOn = 1;
             // Here a quote followed by a blank opens a phrase that runs to the end, giving the
             // single term " x".
             d.excludedKeywords = "\" x";
         },
         "()\r\n AND NOT (\" x\")"},
        {"CR LF separates words like blanks",
         [](auto& d) {
             d.query = "q";
             d.subjectFilterOn = 1;
             d.subjectAny = 1;
             d.excludedSubjectWords = "one\r\ntwo\r\n\"three\r\nfour\"\r\n";
         },
         "(q)\r\n AND NOT subject:(one OR two OR \"three four\")"},
    };
    for (const QueryCase& c : cases) {
        CAVNewsSearchDef def;
        c.setup(def);
        const CAVNewsSearchDef before = def;
        // Seeded so that a match proves the output is replaced rather than appended to.
        std::string out = "stale";
        BuildFilteredQuery(out, def);
        EXPECT_EQ(out, c.expected) << c.label;
        // The filters go only into out, so def.query must keep the text the user gave.
        EXPECT_EQ(def.query, before.query) << c.label;
    }
}

} // namespace
