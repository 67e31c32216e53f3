/*
 * Owns the two search sets, the pane pointers and the Save As path of the main window. The
 * constructor installs a default file chooser built on QFileDialog. SetSetFactories says how sets
 * are made, StartSearchSets builds them, resets the panes and may start auto searches, and
 * DestroySets stops every run before either set is deleted. OnFileSaveAs settles what to save,
 * asks the chooser for a path, fixes the extension and format, then Serialize produces the bytes
 * and WriteFile stores them. saveContent goes back to undecided after every Save As, so
 * SaveResultsAs sets it just before its call.
 */
#include "ui/frame/TrowlDoc.h"

#include "platform/Prompts.h"
#include "search/articles/ArticleDisplay.h"
#include "search/core/EventLog.h"
#include "search/core/NewsSearchSet.h"
#include "search/core/SaveFormats.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlListView.h"
#include "ui/frame/TrowlTreeView.h"
#include "ui/frame/TrowlView.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSaveFile>

namespace {

const char kAllFiles[] = "All Files (*.*)";

} // namespace

CTrowlDoc::CTrowlDoc(CMainFrame* frame) : m_frame(frame)
{
    // The default chooser is a modal save dialog with the first filter preselected. chosenFilter
    // becomes the selected filter's index in request.filters, or -1 when indexOf does not find it.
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
    // Cleared first so that no pointer to a set about to be deleted stays in the document.
    currentSet = nullptr;
    // Every run of both sets is stopping before the first one is ended: an ended run frees its
    // connection count, which a run of the other set still waiting for one would take. Each set
    // then ends its runs and joins their workers before it deletes them.
    for (CNewsSearchSet* s : {m_avSet.get(), m_nntpSet.get()})
        if (s)
            s->BeginQuit();
    m_avSet.reset();
    m_nntpSet.reset();
}

// Only blanks the article pane; the result is always true.
bool CTrowlDoc::OnNewDocument()
{
    if (articleView)
        articleView->SetText(QString());
    return true;
}

// A kind without a factory keeps its set null, and every later step checks for that. Example
// searches exist before ResetViews, so the rebuilt tree lists them, and auto searches start only
// after the views are rebuilt.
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
    // Without a frame, default settings decide the font and the auto start.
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

// The cycle runs tree, list, article and back to tree; shift reverses it. Example: list active
// with shift gives the tree. Any other active widget leaves the focus where it is.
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

// Shift+Tab may arrive as Key_Backtab or as Tab with Shift, and both count as backwards. Returning
// true consumes the key, so Qt's own focus chain does not also move.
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

// The name is swapped in only for this save, and the previous selection is put back afterwards.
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
    // An article shown in the pane wins over an event log list; with neither there is nothing to
    // save.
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
        // Provisional: the results format is settled from the chosen path and filter once a file
        // is picked.
        saveFormat = kSaveHtml;
    } else {
        request.filters = {QStringLiteral("Text File (*.txt)")};
        extensions = {QStringLiteral("txt")};
        saveFormat = kSaveFormatted;
    }
    request.defaultSuffix = extensions.first();
    // "All Files" comes last, one index past the extensions. Example: results saved as "hits"
    // under All Files (index 3) get extensions.value(3, "htm"), which gives "hits.htm".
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
        // The wait cursor covers serializing and writing, and it is restored before any error
        // prompt.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        std::string bytes = Serialize();
        QString error;
        bool ok = WriteFile(path, bytes, &error);
        QApplication::restoreOverrideCursor();
        if (!ok)
            qs::ShowPrompt(("Unable to write the file " + path + ".\r\n" + error).toUtf8().toStdString(),
                           qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
    }
    // Reset also on cancel or failure, so the next Save As decides again from the panes.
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
    // A short write drops the temporary file through cancelWriting, so the target is left
    // untouched.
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
        // The article as it came, from the cache: the pane may show it decoded, its parts listed
        // or cut. Its text is written only when the cache no longer holds the article.
        std::string whole;
        // The cached copy is preferred; the pane's text is the fallback, with its line ends turned
        // into CR LF, starting with no pending CR.
        if (m_frame && m_frame->SaveWholeArticle(whole))
            return whole;
        std::string pane = articleView ? articleView->toPlainText().toUtf8().toStdString() : std::string();
        if (articleView && articleView->IsDisplayCut())
            qs::ShowPrompt("Unable to save entire article, article truncated!", qs::PromptButtons::Ok,
                           qs::PromptIcon::Exclamation);
        std::string text;
        bool lastWasCr = false;
        CArticleDisplay::AppendCrLf(pane, text, lastWasCr);
        return text;
    }
    case kSaveResults: {
        // With no selected search or no current set, the result is empty and an empty file is
        // written.
        if (selectedSearch.empty() || !currentSet)
            return {};
        return FormatSearchResults(*currentSet, selectedSearch, saveFormat);
    }
    case kSaveEventLog:
        // The event log is written only in the formatted form, which is the only format
        // OnFileSaveAs gives it.
        if (saveFormat == kSaveFormatted && m_frame && m_frame->EventLog())
            return FormatEventLog(*m_frame->EventLog());
        return {};
    default:
        return {};
    }
}
