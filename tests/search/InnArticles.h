#pragma once
// Reading back what the posting tests posted into the private INN of tests/peers/start-inn.sh
// (port QUILLSWEEP_NNTP_PORT, group QS_POST_GROUP, default "quill.post").

#include "MailDecode.h"
#include "search/news/NNTPClient.h"

#include <QByteArray>

#include <algorithm>
#include <string>
#include <vector>

namespace qs_test {

inline std::string PostGroup()
{
    QByteArray v = qgetenv("QS_POST_GROUP");
    return v.isEmpty() ? "quill.post" : v.toStdString();
}

// The newest article of the posting group whose Subject header holds word (an ASCII word unique
// to the test, as it stands in the header) and for which `match` holds, as header lines
// (unfolded) and body lines; empty when there is none. `raw` receives the article's lines as the
// server sent them (dot-unstuffed), each ended by CR LF. The server's XPAT finds the word in the
// whole group: other tests post into it at the same time, so a window of its newest articles
// could miss this test's.
template <class Match>
std::vector<std::string> FindArticleWhere(const std::string& word, Match match, std::string* raw = nullptr)
{
    std::string pattern = "*";
    for (char c : word) {
        if (c == '*' || c == '?' || c == '[' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '*';
    CNNTPClient reader;
    if (reader.Connect("127.0.0.1", "", "") != 0 || reader.SelectGroup(PostGroup()) != 211 ||
        reader.SendCommand(
            "XPAT Subject " + reader.FirstArticle() + "-" + reader.LastArticle() + " " + pattern, true) !=
            221) {
        reader.Quit();
        return {};
    }
    std::vector<std::string> numbers;
    for (const auto& line : reader.ReplyList())
        numbers.push_back(line.substr(0, line.find(' ')));
    for (auto n = numbers.rbegin(); n != numbers.rend(); ++n) {
        if (reader.SendCommand("ARTICLE " + *n, true) != 220)
            continue;
        auto lines = UnfoldHeaders(reader.ReplyList());
        if (match(lines)) {
            if (raw) {
                raw->clear();
                for (const auto& l : reader.ReplyList())
                    *raw += l + "\r\n";
            }
            reader.Quit();
            return lines;
        }
    }
    reader.Quit();
    return {};
}

// The article whose Subject line, unfolded, is exactly subjectLine, which ends in a word unique
// to the test (see FindArticleWhere).
inline std::vector<std::string> FindArticle(const std::string& subjectLine, std::string* raw = nullptr)
{
    return FindArticleWhere(
        subjectLine.substr(subjectLine.find_last_of(' ') + 1),
        [&subjectLine](const std::vector<std::string>& lines) {
            return std::find(lines.begin(), lines.end(), subjectLine) != lines.end();
        },
        raw);
}

// The article whose Subject line holds token, an ASCII word that stays as it is when the words
// around it go as encoded words (see FindArticleWhere).
inline std::vector<std::string> FindArticleBySubjectWord(const std::string& token, std::string* raw = nullptr)
{
    return FindArticleWhere(
        token,
        [&token](const std::vector<std::string>& lines) {
            return std::any_of(lines.begin(), lines.end(), [&token](const std::string& l) {
                return l.rfind("Subject:", 0) == 0 && l.find(token) != std::string::npos;
            });
        },
        raw);
}

inline bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace qs_test
