#include "ui/frame/TrowlDoc.h"

#include "platform/Prompts.h"
#include "search/core/EventLog.h"
#include "search/core/NewsSearchSet.h"
#include "search/core/SearchHit.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"
#include "ui/frame/TrowlView.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSaveFile>

#include <ctime>

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm LocalTime(int64_t date)
{
    std::time_t t = static_cast<std::time_t>(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// "%d %b %y" with English month names whatever the user's locale: the file is the program's.
std::string DayMonthYear(int64_t date)
{
    std::tm tm = LocalTime(date);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d %s %02d", tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year % 100);
    return buf;
}

// "%m/%d/%y"
std::string MonthDayYear(int64_t date)
{
    std::tm tm = LocalTime(date);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
    return buf;
}

std::string HitCountText(int count)
{
    return "(" + std::to_string(count) + " hits).";
}

std::string ToCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

const char kAllFiles[] = "All Files (*.*)";

// Outside text never breaks a tab- or line-delimited file: TAB, CR, LF and NUL become blanks.
std::string Field(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return out;
}

} // namespace

std::string HtmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool IsLinkableUrl(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    QString scheme = QString::fromUtf8(url.substr(0, colon)).toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("news") || scheme == QLatin1String("mailto");
}

std::string FormatResultsHtml(const std::string& name, int hitCount, const std::vector<SavedHit>& hits)
{
    std::string out = "<html><head>\r\n<title>Quillsweep Search Results</title>\r\n</head><body>\r\n"
                      "<H3>Quillsweep Search Results for: " +
                      HtmlEscape(name) + HitCountText(hitCount) + "</H3>\r\n<dl>\r\n";
    auto link = [](const std::string& url, const std::string& inner) {
        if (!IsLinkableUrl(url))
            return inner;
        return "<a href=\"" + HtmlEscape(url) + "\">" + inner + "</a>";
    };
    for (const SavedHit& h : hits) {
        out += "<dt>" + DayMonthYear(h.date) + " - " +
               link(h.url, "<strong>" + HtmlEscape(h.subject) + "</strong>");
        out += "<dd>" + link("news:" + h.newsgroup, "<b>" + HtmlEscape(h.newsgroup) + "</b>") + "<br>";
        out += link("news:" + h.messageId, "&lt;" + HtmlEscape(h.messageId) + "&gt;") + "<br>";
        out += link("mailto:" + h.from, "&lt;" + HtmlEscape(h.from) + "&gt;") + "<P>\r\n";
    }
    out += "</dl>\r\n</body>\r\n";
    return out;
}

std::string FormatResultsTabbed(const std::vector<SavedHit>& hits)
{
    std::string out = "Date\tSubject\tNewsGroup\tMessageId\tFrom\tURL\r\n";
    for (const SavedHit& h : hits)
        out += MonthDayYear(h.date) + "\t" + Field(h.subject) + "\t" + Field(h.newsgroup) + "\t" +
               Field(h.messageId) + "\t" + Field(h.from) + "\t" + Field(h.url) + "\r\n";
    return out;
}

std::string FormatResultsText(const std::string& name, int hitCount, const std::vector<SavedHit>& hits)
{
    std::string out =
        "Quillsweep Search Results\r\nSearch Results for: " + Field(name) + HitCountText(hitCount) + "\r\n";
    const std::string indent = "\r\n          ";
    for (const SavedHit& h : hits)
        out += "\r\n" + DayMonthYear(h.date) + " - " + Field(h.subject) + indent +
               "news:" + Field(h.newsgroup) + indent + "news:" + Field(h.messageId) + indent +
               "mailto:" + Field(h.from) + indent + Field(h.url) + "\r\n";
    return out;
}

std::string FormatEventLog(CEventLog& log)
{
    std::string out = "Date/Time  \tType\tSource\tEvent\r\n";
    log.BeginRead(); // the newest records the log keeps, oldest first
    CEventRecord r;
    while (log.ReadNext(&r))
        out += r.dateTime + "\t" + r.typeName + "\t" + r.source + "\t" + r.text + "\r\n";
    return out;
}

int SaveFormatFor(const QString& path, int chosenFilter)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("txt"))
        return kSaveTabbed;
    if (ext == QLatin1String("htm") || ext == QLatin1String("html"))
        return kSaveHtml;
    if (ext == QLatin1String("prn"))
        return kSaveFormatted;
    switch (chosenFilter) {
    case 1:
        return kSaveTabbed;
    case 2:
        return kSaveFormatted;
    default:
        return kSaveHtml;
    }
}

CTrowlDoc::CTrowlDoc(CMainFrame* frame) : m_frame(frame)
{
    m_fileChooser = [this](SaveFileRequest& request) {
        QFileDialog dialog(m_frame, request.title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(request.filters);
        dialog.selectNameFilter(request.filters.value(0));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        request.path = dialog.selectedFiles().first();
        request.chosenFilter = static_cast<int>(request.filters.indexOf(dialog.selectedNameFilter()));
        return true;
    };
}

CTrowlDoc::~CTrowlDoc()
{
    DestroySets();
}

void CTrowlDoc::SetSetFactories(SetFactory webSearch, SetFactory newsServer)
{
    m_makeAVSet = std::move(webSearch);
    m_makeNNTPSet = std::move(newsServer);
}

void CTrowlDoc::DestroySets()
{
    currentSet = nullptr;
    // Each set stops its engines and joins their workers before it deletes them.
    m_avSet.reset();
    m_nntpSet.reset();
}

bool CTrowlDoc::OnNewDocument()
{
    if (articleView)
        articleView->SetText(QString());
    return true;
}

void CTrowlDoc::StartSearchSets()
{
    if (m_makeAVSet)
        m_avSet = m_makeAVSet();
    if (m_makeNNTPSet)
        m_nntpSet = m_makeNNTPSet();
    if (firstRun) {
        if (m_avSet)
            m_avSet->CreateExampleSearches();
        if (m_nntpSet)
            m_nntpSet->CreateExampleSearches();
    }
    const GeneralSettings settings = m_frame ? m_frame->Settings() : GeneralSettings();
    if (articleView)
        articleView->SetArticleFont(settings.FixedFont != 0);
    ResetViews();
    if (m_frame && treeView)
        m_frame->SetActiveView(treeView);
    if (settings.StartAllAuto) {
        if (m_avSet)
            m_avSet->StartAllAutoSearches();
        if (m_nntpSet)
            m_nntpSet->StartAllAutoSearches();
    }
}

void CTrowlDoc::ResetViews()
{
    if (listView)
        listView->ClearList();
    if (treeView)
        treeView->RebuildTree();
    if (articleView)
        OnNewDocument();
}

void CTrowlDoc::CyclePaneFocus(bool shift)
{
    if (!m_frame)
        return;
    QWidget* active = m_frame->GetActiveView();
    QWidget* next = nullptr;
    if (active && active == treeView)
        next = shift ? static_cast<QWidget*>(articleView) : listView;
    else if (active && active == listView)
        next = shift ? static_cast<QWidget*>(treeView) : articleView;
    else if (active && active == articleView)
        next = shift ? static_cast<QWidget*>(listView) : treeView;
    if (next)
        m_frame->SetActiveView(next);
}

bool CTrowlDoc::CyclePaneFocusOnTab(QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
        return false;
    CyclePaneFocus(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
    return true;
}

void CTrowlDoc::SaveResultsAs(const std::string& name)
{
    const std::string kept = selectedSearch;
    selectedSearch = name;
    saveContent = kSaveResults;
    OnFileSaveAs();
    selectedSearch = kept;
}

void CTrowlDoc::OnFileSaveAs()
{
    if (saveContent == kSaveUndecided) {
        if (articleView && articleView->IsArticleShown())
            saveContent = kSaveArticle;
        else if (listView && listView->GetListMode() == kListEventLog)
            saveContent = kSaveEventLog;
        else {
            qs::ShowPrompt("Unable to save document");
            return;
        }
    }
    SaveFileRequest request;
    QStringList extensions;
    if (saveContent == kSaveResults) {
        request.filters = {QStringLiteral("HTML Document (*.htm)"),
                           QStringLiteral("Text (Tab delimited) (*.txt)"),
                           QStringLiteral("Formatted Text (*.prn)")};
        extensions = {QStringLiteral("htm"), QStringLiteral("txt"), QStringLiteral("prn")};
        saveFormat = kSaveHtml;
    } else {
        request.filters = {QStringLiteral("Text File (*.txt)")};
        extensions = {QStringLiteral("txt")};
        saveFormat = kSaveFormatted;
    }
    request.defaultSuffix = extensions.first();
    request.filters << QString::fromLatin1(kAllFiles);
    request.title = saveContent == kSaveEventLog  ? QStringLiteral("Save EventLog As")
                    : saveContent == kSaveResults ? QStringLiteral("Save Search Results As")
                                                  : QStringLiteral("Save Article As");
    if (m_fileChooser && m_fileChooser(request) && !request.path.isEmpty()) {
        QString path = request.path;
        // A name typed without extension takes the chosen filter's (the first one's for All Files).
        if (QFileInfo(path).suffix().isEmpty())
            path += QLatin1Char('.') + extensions.value(request.chosenFilter, extensions.first());
        if (saveContent == kSaveResults)
            saveFormat = SaveFormatFor(path, request.chosenFilter);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::string bytes = Serialize();
        QString error;
        bool ok = WriteFile(path, bytes, &error);
        QApplication::restoreOverrideCursor();
        if (!ok)
            qs::ShowPrompt(("Unable to write the file " + path + ".\r\n" + error).toUtf8().toStdString(),
                           qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
    }
    saveContent = kSaveUndecided;
}

bool CTrowlDoc::WriteFile(const QString& path, const std::string& bytes, QString* error)
{
    // Written beside the target and renamed over it: a failed save leaves an old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

std::string CTrowlDoc::Serialize()
{
    switch (saveContent) {
    case kSaveArticle: {
        std::string pane = articleView ? articleView->toPlainText().toUtf8().toStdString() : std::string();
        if (articleView && articleView->IsDisplayCut()) {
            std::string whole;
            if (m_frame && m_frame->SaveWholeArticle(whole))
                return whole;
            qs::ShowPrompt("Unable to save entire article, article truncated!", qs::PromptButtons::Ok,
                           qs::PromptIcon::Exclamation);
        }
        return ToCrLf(pane);
    }
    case kSaveResults: {
        if (selectedSearch.empty() || !currentSet)
            return {};
        const char* name = selectedSearch.c_str();
        const int count = currentSet->GetHitCount(name);
        std::vector<SavedHit> hits;
        currentSet->OpenHitList(name, kSortDateNewest, true, true);
        while (CSearchHit* hit = currentSet->GetNextHit(name))
            hits.push_back({hit->date, hit->subject, hit->newsgroup, hit->messageId, hit->from, hit->url});
        switch (saveFormat) {
        case kSaveHtml:
            return FormatResultsHtml(selectedSearch, count, hits);
        case kSaveTabbed:
            return FormatResultsTabbed(hits);
        default:
            return FormatResultsText(selectedSearch, count, hits);
        }
    }
    case kSaveEventLog:
        if (saveFormat == kSaveFormatted && m_frame && m_frame->EventLog())
            return FormatEventLog(*m_frame->EventLog());
        return {};
    default:
        return {};
    }
}
