#pragma once
// The program's one document: owns the search sets for the life of the main window, remembers
// which set the tree made current and the selected server and search names, knows the three panes,
// moves the focus between them, and writes everything the user can save.

#include "search/core/SaveFormats.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class QEvent;
class CNewsSearchSet;
class CTrowlTreeView;
class CTrowlListView;
class CTrowlView;
class CSearchHit;
class CEventLog;

// What a Save As writes.
constexpr int kSaveUndecided = 0;
constexpr int kSaveEventLog = 1;
constexpr int kSaveResults = 2;
constexpr int kSaveArticle = 3;

// What the save-file dialog is asked, and what it answers.
struct SaveFileRequest
{
    QString title;
    QStringList filters; // "HTML Document (*.htm)", ...; the last is "All Files (*.*)"
    QString defaultSuffix;
    // Out: the chosen path and the index of the chosen filter.
    QString path;
    int chosenFilter = 0;
};

class CTrowlDoc : public QObject
{
    Q_OBJECT
public:
    using SetFactory = std::function<std::unique_ptr<CNewsSearchSet>()>;
    using FileChooser = std::function<bool(SaveFileRequest&)>;

    explicit CTrowlDoc(CMainFrame* frame);
    ~CTrowlDoc() override;

    // How the sets are made (tests give their own; a kind without a factory is simply absent).
    void SetSetFactories(SetFactory webSearch, SetFactory newsServer);
    void SetFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

    bool OnNewDocument();
    void StartSearchSets();
    void ResetViews();
    // Stops every run and deletes the sets (each joins its engines' workers first).
    void DestroySets();
    void CyclePaneFocus(bool shift);
    // Tab and Shift+Tab in any pane move to the next or previous pane; true when the event was one.
    bool CyclePaneFocusOnTab(QEvent* e);
    void OnFileSaveAs();
    void SaveResultsAs(const std::string& name);

    // The bytes the current save content and format produce.
    std::string Serialize();

    CMainFrame* Frame() const { return m_frame; }
    CNewsSearchSet* AVSet() const { return m_avSet.get(); }
    CNewsSearchSet* NNTPSet() const { return m_nntpSet.get(); }

    CNewsSearchSet* currentSet = nullptr;
    CTrowlTreeView* treeView = nullptr;
    CTrowlListView* listView = nullptr;
    CTrowlView* articleView = nullptr;
    std::string selectedServer;
    std::string selectedSearch;
    bool firstRun = false;
    int saveFormat = kSaveFormatted;
    int saveContent = kSaveUndecided;

private:
    bool WriteFile(const QString& path, const std::string& bytes, QString* error);

    CMainFrame* m_frame;
    SetFactory m_makeAVSet;
    SetFactory m_makeNNTPSet;
    FileChooser m_fileChooser;
    std::unique_ptr<CNewsSearchSet> m_avSet;
    std::unique_ptr<CNewsSearchSet> m_nntpSet;
};
