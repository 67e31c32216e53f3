#pragma once
// The navigation tree: a fixed skeleton (root, feedback, event log, one node per search kind with
// its searches folder, and a servers folder for the news-server kind) with one node per search
// and per news server. The selected node picks the document's current set, its selected names and
// what the list pane shows. A kind whose set does not exist is simply absent from the tree.

#include <QTreeWidget>
#include <string>

class CTrowlDoc;
class CSearchInfo;
class CNewsSearchSet;
class QMenu;

enum TreeItemKind
{
    kTreeRoot = 0,
    kTreeEventLog = 1,
    kTreeFeedback = 2,
    kTreeAVSet = 3,
    kTreeNNTPSet = 4,
    kTreeAVSearches = 5,
    kTreeNNTPSearches = 6,
    kTreeAVSearch = 7,
    kTreeNNTPSearch = 8,
    kTreeServers = 9,
    kTreeServer = 10
};

// The node image of a search from its run state and new-results flag.
int SearchImage(int runState, bool newResults);

class CTrowlTreeView : public QTreeWidget
{
    Q_OBJECT
public:
    CTrowlTreeView(CTrowlDoc* doc, QWidget* parent = nullptr);

    static int KindOf(const QTreeWidgetItem* item);
    static int ImageOf(const QTreeWidgetItem* item);

    void RebuildTree();
    void SelectNodeOfKind(int kind);
    void AddSearchItem(const std::string& name);
    void DeleteSearchItem(const std::string& name);
    void AddServerItem(const std::string& name);
    void DeleteServerItem(const std::string& name);
    void RenameServerItem(const std::string& oldName, const std::string& newName);
    void UpdateSearchItem(const CSearchInfo& info);
    void SelectSearchItem(const std::string& name, int sortCode);
    void BeginSearchItemEnum();
    bool GetNextSearchItemName(std::string& name);
    QTreeWidgetItem* GetSearchFolder(QTreeWidgetItem* item) const;
    void DeleteNode(QTreeWidgetItem* item);

    QTreeWidgetItem* SelectedItem() const { return m_selected; }
    QTreeWidgetItem* RootItem() const { return m_root; }
    QTreeWidgetItem* ServersItem() const { return m_servers; }
    QTreeWidgetItem* AVSearchesItem() const { return m_avSearches; }
    QTreeWidgetItem* NNTPSearchesItem() const { return m_nntpSearches; }

    // Label editing (Search > Rename starts it on the selected node): whether an edit may begin,
    // and whether the new label is taken.
    bool OnBeginLabelEdit(QTreeWidgetItem* item);
    bool OnEndLabelEdit(QTreeWidgetItem* item, const QString& newText);
    void EditSelectedLabel();

    // The menu a right click on a node of this kind pops up (null for none).
    QMenu* ContextMenuFor(int kind) const;

    int sortCodeAsked = 1; // the code the Results Sorted By commands passed; nothing reads it yet

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    QTreeWidgetItem* AddChild(QTreeWidgetItem* parent, const QString& text, int image, int kind);
    void SetImage(QTreeWidgetItem* item, int image);
    QTreeWidgetItem* FindChild(QTreeWidgetItem* folder, const std::string& label) const;
    void OnSelChanged();
    bool SearchIsBusy(const std::string& name);
    void AddSearchNodes(QTreeWidgetItem* folder, CNewsSearchSet* set, int kind);

    CTrowlDoc* m_doc;
    QTreeWidgetItem* m_selected = nullptr;
    QTreeWidgetItem* m_walk = nullptr;
    QTreeWidgetItem* m_root = nullptr;
    QTreeWidgetItem* m_avSet = nullptr;
    QTreeWidgetItem* m_avSearches = nullptr;
    QTreeWidgetItem* m_nntpSet = nullptr;
    QTreeWidgetItem* m_servers = nullptr;
    QTreeWidgetItem* m_nntpSearches = nullptr;
    bool m_rebuilding = false;
};
