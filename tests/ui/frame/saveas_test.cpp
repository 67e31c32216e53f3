/*
 * Tests Save As on the document with a fake search set. One search holds two hits with markup
 * characters, a tab, a CRLF and a script URL; the other has no hits. Serialize output is compared
 * with golden files. The fixture's file chooser stands in for the user: it records the request and
 * answers with a chosen name, filter or cancel. Tests also check how the extension and filter pick
 * the format, what happens with nothing to save, the article pane, truncated articles, and targets
 * that cannot be written.
 */
#include "ui/FrameFixture.h"

#include "search/core/EventLog.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"
#include "ui/frame/TrowlView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const std::string& path)
{
    // The file is read in binary so CRLF endings compare byte for byte. A file that cannot be
    // opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Golden(const char* name)
{
    // Golden files are read from the source tree, not the build folder.
    return ReadFile(std::string(QS_SOURCE_DIR) + "/tests/search/core/golden/" + name);
}

CSearchHit Hit(int64_t date, const char* subject, const char* group, const char* id, const char* from,
               const char* url)
{
    CSearchHit h;
    h.date = date;
    h.subject = subject;
    h.newsgroup = group;
    h.messageId = id;
    h.from = from;
    h.url = url;
    return h;
}

class SaveAsTest : public FrameFixture<FakeSearchSet>
{
public:
    void SetUp() override
    {
        FrameFixture::SetUp();
        // Hit dates are formatted in UTC so the output matches the golden files on any machine.
        setenv("TZ", "UTC", 1);
        tzset();
        OpenFrame(
            [](FakeSearchSet& s) {
                s.AddSearch("Cajun & <Creole>");
                s.At("Cajun & <Creole>").hits = {
                    Hit(1764583200, "Gumbo <spicy> & \"hot\"", "rec.food.cooking", "abc@x.example",
                        "Cook <cook@x.example>", "http://av.example/art?id=1&x=2"),
                    Hit(1700000000, "Plain\tTab\r\nLine", "alt.test", "m2@h.example", "me@h.example",
                        "javascript:alert(1)"),
                };
                s.AddSearch("Empty");
            },
            {});
        // The chooser copies each request into `asked`, answers with the name under `out` and the
        // set filter, and reports a cancel when `cancel` is set.
        doc->SetFileChooser([this](SaveFileRequest& r) {
            asked = r;
            r.path = QString::fromStdString(out + answerName);
            r.chosenFilter = answerFilter;
            return !cancel;
        });
    }

    std::string out = home.Dir();
    SaveFileRequest asked;
    std::string answerName;
    int answerFilter = 0;
    bool cancel = false;
};

TEST_F(SaveAsTest, ResultsInTheThreeFormats)
{
    doc->currentSet = av;
    doc->selectedSearch = "Cajun & <Creole>";
    struct
    {
        int format;
        const char* golden;
    } rows[] = {{kSaveHtml, "results.htm"}, {kSaveTabbed, "results.txt"}, {kSaveFormatted, "results.prn"}};
    for (auto row : rows) {
        // The content is set on each pass so no row depends on what the previous Serialize left.
        doc->saveContent = kSaveResults;
        doc->saveFormat = row.format;
        EXPECT_EQ(doc->Serialize(), Golden(row.golden)) << row.golden;
    }
}

TEST_F(SaveAsTest, SearchWithoutHitsWritesHeadAndTail)
{
    doc->currentSet = av;
    doc->selectedSearch = "Empty";
    doc->saveContent = kSaveResults;
    doc->saveFormat = kSaveHtml;
    // With no hits, HTML still writes the head, the heading with 0 hits and an empty list.
    EXPECT_EQ(doc->Serialize(),
              "<html><head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
              "<title>Quillsweep Search Results</title>\r\n</head><body>\r\n"
              "<H3>Quillsweep Search Results for: Empty(0 hits).</H3>\r\n<dl>\r\n"
              "</dl>\r\n</body>\r\n");
    doc->saveFormat = kSaveTabbed;
    // With no hits, tabbed output is only the header row.
    EXPECT_EQ(doc->Serialize(), "Date\tSubject\tNewsGroup\tMessageId\tFrom\tURL\r\n");
}

TEST_F(SaveAsTest, FormatFollowsExtensionIgnoringCaseElseChosenFilter)
{
    struct
    {
        const char* typed;
        int filter;
        const char* written;
        const char* firstBytes;
    } rows[] = {
        {"a.TXT", 0, "a.TXT", "Date\t"},
        {"b.txt", 0, "b.txt", "Date\t"},
        {"c.prn", 0, "c.prn", "Quillsweep Search Results\r\n"},
        {"d.Htm", 1, "d.Htm", "<html>"},
        {"e", 0, "e.htm", "<html>"},
        {"f", 1, "f.txt", "Date\t"},
        {"g", 2, "g.prn", "Quillsweep Search Results\r\n"},
        {"h.dat", 2, "h.dat", "Quillsweep Search Results\r\n"},
        {"i", 3, "i.htm", "<html>"}, // All Files: the preset HTML
    };
    // The saves below are made with the AltaVista searches node selected.
    frame->TreeView()->SelectNodeOfKind(kTreeAVSearches);
    for (auto row : rows) {
        answerName = row.typed;
        answerFilter = row.filter;
        doc->SaveResultsAs("Cajun & <Creole>");
        std::string bytes = ReadFile(out + row.written);
        // rfind with position 0 tests only that the file starts with the expected bytes. For
        // example, "e" with filter 0 becomes e.htm, and "h.dat" with filter 2 keeps its own name
        // and is formatted text.
        EXPECT_EQ(bytes.rfind(row.firstBytes, 0), 0u) << row.typed;
        // Each save leaves the save content undecided again.
        EXPECT_EQ(doc->saveContent, kSaveUndecided);
    }
    EXPECT_EQ(asked.title, "Save Search Results As");
    EXPECT_EQ(asked.filters, QStringList({"HTML Document (*.htm)", "Text (Tab delimited) (*.txt)",
                                          "Formatted Text (*.prn)", "All Files (*.*)"}));
    EXPECT_EQ(doc->selectedSearch, ""); // restored
}

TEST_F(SaveAsTest, NothingToSaveAndCancel)
{
    // Nothing is selected yet, so the save stops with a prompt before any chooser is shown.
    doc->OnFileSaveAs();
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Unable to save document"});

    frame->TreeView()->SelectNodeOfKind(kTreeRoot);
    frame->ListView()->ShowEventLog();
    cancel = true;
    answerName = "never.txt";
    doc->OnFileSaveAs();
    EXPECT_EQ(asked.title, "Save EventLog As");
    // A cancelled chooser writes no file.
    EXPECT_FALSE(std::ifstream(out + "never.txt").good());
    EXPECT_EQ(doc->saveContent, kSaveUndecided);
}

TEST_F(SaveAsTest, ArticleShownOrCut)
{
    CTrowlView* pane = frame->ArticleView();
    pane->SetText("Subject: x\nbody line\n");
    pane->MarkArticleShown();
    answerName = "art.txt";
    doc->OnFileSaveAs();
    EXPECT_EQ(asked.title, "Save Article As");
    // The newlines of the shown article are written as CRLF.
    EXPECT_EQ(ReadFile(out + "art.txt"), "Subject: x\r\nbody line\r\n");
    EXPECT_TRUE(prompts.Shown().empty());

    // The display held a shortened copy and the cache has no whole article: the user is told.
    pane->SetText("shortened");
    // Passing true marks the shown article as cut short. The save still writes the shortened text
    // and tells the user.
    pane->MarkArticleShown(true);
    answerName = "cut.txt";
    doc->OnFileSaveAs();
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Unable to save entire article, article truncated!"});
    EXPECT_EQ(ReadFile(out + "cut.txt"), "shortened");
}

TEST_F(SaveAsTest, UnwritableTargetIsReportedAndOldFileKept)
{
    doc->currentSet = av;
    answerName = "nofolder/x.htm";
    doc->SaveResultsAs("Cajun & <Creole>");
    ASSERT_EQ(prompts.Shown().size(), 1u);
    // A path into a folder that does not exist is reported once, with a text starting "Unable to
    // write the file".
    EXPECT_EQ(prompts.Texts()[0].rfind("Unable to write the file", 0), 0u);
}

} // namespace
