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

// The newest article of the posting group, among the newest 50, for which `match` holds, as
// header lines (unfolded) and body lines; empty when there is none. `raw` receives the article's
// lines as the server sent them (dot-unstuffed), each ended by CR LF.
template <class Match> std::vector<std::string> FindArticleWhere(Match match, std::string* raw = nullptr)
{
    CNNTPClient reader;
    if (reader.Connect("127.0.0.1", "", "") != 0 || reader.SelectGroup(PostGroup()) != 211)
        return {};
    long first = std::stol(reader.FirstArticle()), last = std::stol(reader.LastArticle());
    for (long n = last; n >= first && n > last - 50; --n) {
        if (reader.SendCommand("ARTICLE " + std::to_string(n), true) != 220)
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

// The article whose Subject line, unfolded, is exactly subjectLine (see FindArticleWhere).
inline std::vector<std::string> FindArticle(const std::string& subjectLine, std::string* raw = nullptr)
{
    return FindArticleWhere(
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
