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

// The article of the posting group whose Subject line, unfolded, is exactly subjectLine, as
// header lines (unfolded) and body lines; empty when there is none among the newest 50. `raw`
// receives the article's lines as the server sent them (dot-unstuffed), each ended by CR LF.
inline std::vector<std::string> FindArticle(const std::string& subjectLine, std::string* raw = nullptr)
{
    CNNTPClient reader;
    if (reader.Connect("127.0.0.1", "", "") != 0 || reader.SelectGroup(PostGroup()) != 211)
        return {};
    long first = std::stol(reader.FirstArticle()), last = std::stol(reader.LastArticle());
    for (long n = last; n >= first && n > last - 50; --n) {
        if (reader.SendCommand("ARTICLE " + std::to_string(n), true) != 220)
            continue;
        auto lines = UnfoldHeaders(reader.ReplyList());
        if (std::find(lines.begin(), lines.end(), subjectLine) != lines.end()) {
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

inline bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace qs_test
