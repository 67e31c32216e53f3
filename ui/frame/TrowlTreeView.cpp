/*
 * The navigation tree: a fixed skeleton of root, feedback, event log and, for each search set the
 * document holds, a branch with its searches folder (plus a servers folder for the NNTP set),
 * rebuilt from the document's sets by RebuildTree. Each item keeps its kind and image in data
 * roles of column 0, and the kind decides what a selection, a menu, an edit or a delete does.
 * OnSelChanged turns the current node into the document's current set, selected server and
 * selected search, then has the list pane show the event log, a set's searches or a search's hits.
 * Renames, deletes and property edits go through the document's current set, with prompts that
 * refuse a busy search. The m_rebuilding flag stops the selection handler while many nodes are
 * cleared or removed, and one OnSelChanged follows.
 */
#include "ui/frame/TrowlTreeView.h"

#include "platform/Prompts.h"
#include "search/core/NewsSearchSet.h"
#include "search/core/SearchName.h"
#include "search/news/NNTPNewsServer.h"
#include "ui/frame/Icons.h"
#include "ui/frame/KeyboardMenus.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PaneItemDelegate.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

namespace {

// Kind and image ride in custom roles of column 0; KindOf and ImageOf read them back, and an item
// given no image reads as 0 through toInt.
constexpr int kKindRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

QString Q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string S(const QString& s)
{
    return s.toUtf8().toStdString();
}

// The panes' item drawing and tooltips; label editing goes through the tree's begin and end rules.
class TreeItemDelegate : public CPaneItemDelegate
{
public:
    explicit TreeItemDelegate(CTrowlTreeView* tree) : CPaneItemDelegate(tree), m_tree(tree) {}

    // Returning no editor is how an edit is refused: OnBeginLabelEdit says no for any node other
    // than a search or a server, and for a busy search.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        if (!m_tree->OnBeginLabelEdit(m_tree->itemFromIndex(index)))
            return nullptr;
        return CPaneItemDelegate::createEditor(parent, option, index);
    }
    // The item's text is still the old name while OnEndLabelEdit runs, which is how it finds the
    // old name; the label changes only when the rename was accepted, otherwise the old label
    // stays.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && m_tree->OnEndLabelEdit(m_tree->itemFromIndex(index), line->text()))
            model->setData(index, line->text(), Qt::DisplayRole);
    }

private:
    CTrowlTreeView* m_tree;
};

bool IsSearchKind(int kind)
{
    return kind == kTreeAVSearch || kind == kTreeNNTPSearch;
}

} // namespace

// Tree image of a search from its run state and new-results flag, as indices of the tree's icons,
// not the list's ListImage values: waiting for AutoSearch gives 12 with new results and 11
// without, searching gives 8 either way, and any other state gives 10 or 9.
int SearchImage(int runState, bool newResults)
{
    switch (runState) {
    case kSearchAutoWaiting:
        return newResults ? 12 : 11;
    case kSearchSearching:
        return 8;
    default:
        return newResults ? 10 : 9;
    }
}

// Registers itself as the document's tree view; a change of current item calls OnSelChanged,
// except while m_rebuilding is set or when no item is current, as while the tree is cleared.
CTrowlTreeView::CTrowlTreeView(CTrowlDoc* doc, QWidget* parent) : QTreeWidget(parent), m_doc(doc)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setIconSize(QSize(16, 13));
    // A label edit starts only from a click on the already selected item or from the platform's
    // edit key, so a first click just selects.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setItemDelegate(new TreeItemDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    if (m_doc)
        m_doc->treeView = this;
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (!m_rebuilding && current)
            OnSelChanged();
    });
}

int CTrowlTreeView::KindOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kKindRole).toInt() : -1;
}

int CTrowlTreeView::ImageOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kImageRole).toInt() : -1;
}

void CTrowlTreeView::SetImage(QTreeWidgetItem* item, int image)
{
    item->setData(0, kImageRole, image);
    item->setIcon(0, ui_icons::TreeIcon(image));
}

// A null parent makes a top-level item. Editing is removed from every item and given back only to
// search and server nodes; a negative image leaves the item without icon and image role.
QTreeWidgetItem* CTrowlTreeView::AddChild(QTreeWidgetItem* parent, const QString& text, int image, int kind)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setData(0, kKindRole, kind);
    Qt::ItemFlags flags = item->flags() & ~Qt::ItemIsEditable;
    if (IsSearchKind(kind) || kind == kTreeServer)
        flags |= Qt::ItemIsEditable; // only search and server names are edited in place
    item->setFlags(flags);
    if (image >= 0)
        SetImage(item, image);
    return item;
}

// Uses the set's enumeration protocol, BeginSearchEnum then GetNextSearchInfo until false; the
// folder is sorted by label afterwards, so the tree order does not follow the set's.
void CTrowlTreeView::AddSearchNodes(QTreeWidgetItem* folder, CNewsSearchSet* set, int kind)
{
    set->BeginSearchEnum();
    CSearchInfo info;
    while (set->GetNextSearchInfo(&info))
        AddChild(folder, Q(info.name), SearchImage(info.state, info.newResults), kind);
    folder->sortChildren(0, Qt::AscendingOrder);
}

void CTrowlTreeView::RebuildTree()
{
    // While set, clear() and the node building below cause no OnSelChanged on half-built contents.
    m_rebuilding = true;
    clear();
    m_selected = m_walk = nullptr;
    // clear() deleted every item these point at; a set the document lacks keeps its pointers null,
    // and later methods check them before use.
    m_avSet = m_avSearches = m_nntpSet = m_servers = m_nntpSearches = nullptr;

    m_root = AddChild(nullptr, QStringLiteral("Quillsweep"), 0, kTreeRoot);
    AddChild(m_root, QStringLiteral("Feedback/Problem Reporting"), 2, kTreeFeedback);
    AddChild(m_root, QStringLiteral("EventLog"), 1, kTreeEventLog);

    if (CNewsSearchSet* set = m_doc->AVSet()) {
        CEngineInfo engine;
        set->GetEngineInfo(&engine);
        m_avSet = AddChild(m_root, Q(engine.kindName), 3, kTreeAVSet);
        m_avSearches = AddChild(m_avSet, QStringLiteral("Searches"), 7, kTreeAVSearches);
        AddSearchNodes(m_avSearches, set, kTreeAVSearch);
        // A set's branch opens only when it has searches, so an empty set shows collapsed.
        if (set->GetSearchCount() > 0) {
            m_avSet->setExpanded(true);
            m_avSearches->setExpanded(true);
        }
    }
    if (CNewsSearchSet* set = m_doc->NNTPSet()) {
        CEngineInfo engine;
        set->GetEngineInfo(&engine);
        m_nntpSet = AddChild(m_root, Q(engine.kindName), 4, kTreeNNTPSet);
        m_servers = AddChild(m_nntpSet, QStringLiteral("Servers"), 5, kTreeServers);
        set->BeginServerEnum();
        CNameEntry entry;
        while (set->GetNextServer(&entry))
            AddChild(m_servers, Q(entry.name), 6, kTreeServer);
        m_servers->sortChildren(0, Qt::AscendingOrder);
        m_nntpSearches = AddChild(m_nntpSet, QStringLiteral("Searches"), 7, kTreeNNTPSearches);
        AddSearchNodes(m_nntpSearches, set, kTreeNNTPSearch);
        if (set->GetSearchCount() > 0) {
            m_nntpSet->setExpanded(true);
            m_nntpSearches->setExpanded(true);
        }
    }
    m_root->setExpanded(true);
    m_rebuilding = false;
    setCurrentItem(m_root);
    OnSelChanged(); // also when the root was current already
}

void CTrowlTreeView::OnSelChanged()
{
    m_selected = currentItem();
    const int kind = KindOf(m_selected);
    CTrowlDoc& doc = *m_doc;
    doc.currentSet = nullptr;
    // AV kinds give the AV set; any kind at or above kTreeNNTPSet that is not an AV search kind
    // gives the NNTP set, so this depends on the order of the kind values.
    if (kind == kTreeAVSet || kind == kTreeAVSearches || kind == kTreeAVSearch)
        doc.currentSet = doc.AVSet();
    else if (kind >= kTreeNNTPSet && kind != kTreeAVSearches && kind != kTreeAVSearch)
        doc.currentSet = doc.NNTPSet();
    // The selected server and search are cleared first, so only the node chosen below sets one;
    // the list is reset and an article fetch stopped before new contents come.
    doc.selectedServer.clear();
    doc.selectedSearch.clear();
    CTrowlListView* list = doc.listView;
    if (list)
        list->ResetList();
    if (doc.Frame())
        doc.Frame()->StopGettingArticle();
    const std::string label = m_selected ? S(m_selected->text(0)) : std::string();
    switch (kind) {
    case kTreeEventLog:
        if (list)
            list->ShowEventLog();
        break;
    case kTreeFeedback:
        if (doc.Frame())
            doc.Frame()->OpenFeedbackDialog();
        break;
    case kTreeAVSearches:
    case kTreeNNTPSearches:
        // For the searches folder the server was just cleared, so the list shows the set's
        // searches without a server filter.
        if (list)
            list->ShowSearches(doc.selectedServer);
        break;
    case kTreeAVSearch:
    case kTreeNNTPSearch:
        doc.selectedSearch = label;
        // Sort code 8 keeps the list's own sort code rather than changing the ListSort setting.
        if (list)
            list->ShowHits(label, 8);
        break;
    case kTreeServer:
        doc.selectedServer = label;
        if (list)
            list->ShowSearches(label);
        break;
    default:
        break;
    }
    // Runs for every kind; the search name is empty unless a search node is current.
    if (doc.Frame())
        doc.Frame()->UpdateSearchStatus(doc.selectedSearch.c_str(), doc.currentSet);
}

// Any node of a set's branch maps to that set's searches folder (servers belong to the NNTP
// branch); other kinds give null, and callers then do nothing.
QTreeWidgetItem* CTrowlTreeView::GetSearchFolder(QTreeWidgetItem* item) const
{
    switch (KindOf(item)) {
    case kTreeAVSet:
    case kTreeAVSearches:
    case kTreeAVSearch:
        return m_avSearches;
    case kTreeNNTPSet:
    case kTreeNNTPSearches:
    case kTreeNNTPSearch:
    case kTreeServers:
    case kTreeServer:
        return m_nntpSearches;
    default:
        return nullptr;
    }
}

// Exact, case-sensitive match of direct children's labels; the first match wins, and a null folder
// gives null.
QTreeWidgetItem* CTrowlTreeView::FindChild(QTreeWidgetItem* folder, const std::string& label) const
{
    if (!folder)
        return nullptr;
    const QString wanted = Q(label);
    for (int i = 0; i < folder->childCount(); ++i)
        if (folder->child(i)->text(0) == wanted)
            return folder->child(i);
    return nullptr;
}

// The folder comes from the selected node, so a search is added to the set of the node the user is
// on. Image 9 is a stopped search without new results. Making it current calls OnSelChanged, which
// lists its hits.
void CTrowlTreeView::AddSearchItem(const std::string& name)
{
    QTreeWidgetItem* folder = GetSearchFolder(m_selected);
    if (!folder)
        return;
    auto* item =
        AddChild(folder, Q(name), 9, KindOf(folder) == kTreeAVSearches ? kTreeAVSearch : kTreeNNTPSearch);
    folder->setExpanded(true);
    setCurrentItem(item);
    folder->sortChildren(0, Qt::AscendingOrder);
}

void CTrowlTreeView::AddServerItem(const std::string& name)
{
    if (!m_servers)
        return;
    auto* item = AddChild(m_servers, Q(name), 6, kTreeServer);
    m_servers->setExpanded(true);
    setCurrentItem(item);
    m_servers->sortChildren(0, Qt::AscendingOrder);
}

// Only found by the exact old label; an unknown name changes nothing. The servers folder is
// re-sorted after the rename so the item moves to its new place.
void CTrowlTreeView::RenameServerItem(const std::string& oldName, const std::string& newName)
{
    QTreeWidgetItem* item = FindChild(m_servers, oldName);
    if (!item)
        return;
    item->setText(0, Q(newName));
    setCurrentItem(item);
    m_servers->sortChildren(0, Qt::AscendingOrder);
}

void CTrowlTreeView::DeleteServerItem(const std::string& name)
{
    if (QTreeWidgetItem* item = FindChild(m_servers, name))
        DeleteNode(item);
}

void CTrowlTreeView::DeleteSearchItem(const std::string& name)
{
    if (QTreeWidgetItem* item = FindChild(GetSearchFolder(m_selected), name))
        DeleteNode(item);
}

// A search with an empty server name is looked up under the AV searches folder, any other under
// the NNTP searches folder.
void CTrowlTreeView::UpdateSearchItem(const CSearchInfo& info)
{
    QTreeWidgetItem* folder = info.server.empty() ? m_avSearches : m_nntpSearches;
    if (QTreeWidgetItem* item = FindChild(folder, info.name))
        SetImage(item, SearchImage(info.state, info.newResults));
}

void CTrowlTreeView::SelectSearchItem(const std::string& name, int sortCode)
{
    // Stored even when no node is found, for whoever reads sortCodeAsked next.
    sortCodeAsked = sortCode;
    // Making an already current item current emits no change, so the list is not refreshed in that
    // case.
    if (QTreeWidgetItem* item = FindChild(GetSearchFolder(m_selected), name))
        setCurrentItem(item);
}

void CTrowlTreeView::SelectNodeOfKind(int kind)
{
    QTreeWidgetItem* node = nullptr;
    switch (kind) {
    case kTreeRoot:
        node = m_root;
        break;
    case kTreeAVSet:
        node = m_avSet;
        break;
    case kTreeNNTPSet:
        node = m_nntpSet;
        break;
    case kTreeAVSearches:
        node = m_avSearches;
        break;
    case kTreeNNTPSearches:
        node = m_nntpSearches;
        break;
    case kTreeServers:
        node = m_servers;
        break;
    default:
        break;
    }
    if (node)
        setCurrentItem(node);
}

void CTrowlTreeView::BeginSearchItemEnum()
{
    QTreeWidgetItem* folder = GetSearchFolder(m_selected);
    // Starts a walk of the searches folder of the selected node; an empty or absent folder leaves
    // nothing to walk.
    m_walk = folder && folder->childCount() > 0 ? folder->child(0) : nullptr;
}

// Each call gives one label and steps to the next sibling, in the folder's sorted order; false
// once past the last.
bool CTrowlTreeView::GetNextSearchItemName(std::string& name)
{
    if (!m_walk)
        return false;
    name = S(m_walk->text(0));
    QTreeWidgetItem* parent = m_walk->parent();
    int next = parent ? parent->indexOfChild(m_walk) + 1 : -1;
    m_walk = parent && next < parent->childCount() ? parent->child(next) : nullptr;
    return true;
}

// A search that waits for AutoSearch, searches or is stopping still has an engine at work.
bool CTrowlTreeView::SearchIsBusy(const std::string& name)
{
    CNewsSearchSet* set = m_doc->currentSet;
    CSearchInfo info;
    // No current set, or a name the set does not know, counts as not busy.
    return set && set->GetSearchInfo(name.c_str(), &info) && info.state != kSearchStopped;
}

void CTrowlTreeView::DeleteNode(QTreeWidgetItem* item)
{
    const int kind = KindOf(item);
    CNewsSearchSet* set = m_doc->currentSet;
    // Any deletion needs a current set; without one nothing happens, not even a prompt.
    if (!item || !set)
        return;
    const std::string label = S(item->text(0));
    if (IsSearchKind(kind)) {
        if (SearchIsBusy(label)) {
            qs::ShowPrompt("Search: " + label + " is started.\r\nStop the search before deleting it.",
                           qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
            return;
        }
        if (qs::ShowPrompt("Are you sure you want to delete Search: " + label +
                               " ?\r\nChoosing Yes will remove the search and all search results.",
                           qs::PromptButtons::YesNo, qs::PromptIcon::Question) != qs::PromptAnswer::Yes)
            return;
        QTreeWidgetItem* folder = item->parent();
        m_doc->selectedSearch.clear();
        // The set's search goes before its node; m_selected is cleared so no pointer to the
        // deleted item is left.
        set->DeleteSearch(label.c_str());
        if (m_selected == item)
            m_selected = nullptr;
        delete item; // the tree selects another node, which refreshes the list
        if (folder)
            folder->sortChildren(0, Qt::AscendingOrder);
        return;
    }
    // Set, folder, root, feedback and event log nodes are never deleted.
    if (kind != kTreeServer)
        return; // the skeleton stays

    // Server names compare ignoring case everywhere, so its searches are found the same way.
    auto searchesOfServer = [&] {
        std::vector<QTreeWidgetItem*> out;
        for (int i = 0; m_nntpSearches && i < m_nntpSearches->childCount(); ++i) {
            QTreeWidgetItem* child = m_nntpSearches->child(i);
            CSearchInfo info;
            if (set->GetSearchInfo(S(child->text(0)).c_str(), &info) && ServerNamesEqual(info.server, label))
                out.push_back(child);
        }
        return out;
    };
    // The server's searches are gathered and each checked for busy before anything is deleted, so
    // a refused delete leaves every search in place.
    const auto searches = searchesOfServer();
    for (QTreeWidgetItem* child : searches)
        if (SearchIsBusy(S(child->text(0)))) {
            qs::ShowPrompt("Server: " + label +
                               " has a started search.\r\nStop its searches before deleting it.",
                           qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
            return;
        }
    if (qs::ShowPrompt("Are you sure you want to delete Server: " + label +
                           " ?\r\nChoosing Yes will remove the server and all searches for this server.",
                       qs::PromptButtons::YesNo, qs::PromptIcon::Question) != qs::PromptAnswer::Yes)
        return;
    // Deleting nodes may move the current item many times; with the flag set none of those moves
    // calls OnSelChanged.
    m_rebuilding = true; // one selection change at the end, not one per removed node
    for (QTreeWidgetItem* child : searches) {
        set->DeleteSearch(S(child->text(0)).c_str());
        delete child;
    }
    // Cleared before the set deletes the server, so the document never names a deleted server.
    m_doc->selectedServer.clear();
    set->DeleteServer(label.c_str());
    m_selected = nullptr;
    delete item;
    m_rebuilding = false;
    if (m_servers)
        m_servers->sortChildren(0, Qt::AscendingOrder);
    m_doc->selectedSearch.clear();
    if (m_nntpSearches)
        m_nntpSearches->sortChildren(0, Qt::AscendingOrder);
    // After the bulk delete the tree may have no current item, in which case the list is left as
    // reset earlier.
    if (currentItem())
        OnSelChanged();
}

bool CTrowlTreeView::OnBeginLabelEdit(QTreeWidgetItem* item)
{
    const int kind = KindOf(item);
    if (!IsSearchKind(kind) && kind != kTreeServer)
        return false;
    // Checked again at the end of an edit, since the search may have started while its editor was
    // open.
    if (IsSearchKind(kind) && SearchIsBusy(S(item->text(0))))
        return false; // a started search keeps its name: its engine and history are in use
    return true;
}

bool CTrowlTreeView::OnEndLabelEdit(QTreeWidgetItem* item, const QString& newText)
{
    const int kind = KindOf(item);
    CNewsSearchSet* set = m_doc->currentSet;
    // An empty name is refused, and so is any edit once the node no longer passes
    // OnBeginLabelEdit.
    if (newText.isEmpty() || !set || !OnBeginLabelEdit(item))
        return false;
    const std::string oldName = S(item->text(0));
    const std::string newName = S(newText);
    // The enumeration includes the server being renamed, so a new name equal to its own, in any
    // letter case, is refused like any duplicate.
    if (kind == kTreeServer) {
        set->BeginServerEnum();
        CNameEntry entry;
        while (set->GetNextServer(&entry))
            if (ServerNamesEqual(entry.name, newName))
                return false;
        // Cleared around RenameServer and set to the new name afterwards, so the selection follows
        // the renamed server.
        m_doc->selectedServer.clear();
        set->RenameServer(oldName.c_str(), newName.c_str());
        m_doc->selectedServer = newName;
        return true;
    }
    QTreeWidgetItem* folder = GetSearchFolder(item);
    // The edited item is among the siblings compared, so a name equal to its own under
    // SearchNamesEqual is refused and the label stays.
    for (int i = 0; folder && i < folder->childCount(); ++i)
        if (SearchNamesEqual(S(folder->child(i)->text(0)), newName))
            return false;
    m_doc->selectedSearch.clear();
    set->RenameSearch(oldName.c_str(), newName.c_str());
    if (!set->SearchExists(newName.c_str())) {
        // The set refused the name (one that cannot name a settings key): keep the old label.
        m_doc->selectedSearch = oldName;
        return false;
    }
    m_doc->selectedSearch = newName;
    return true;
}

void CTrowlTreeView::EditSelectedLabel()
{
    if (m_selected)
        editItem(m_selected, 0);
}

QMenu* CTrowlTreeView::ContextMenuFor(int kind) const
{
    CMainFrame* frame = m_doc->Frame();
    if (!frame)
        return nullptr;
    // Kinds from kTreeAVSearches up to kTreeNNTPSearch get the search menu; this relies on those
    // values being consecutive.
    if (kind >= kTreeAVSearches && kind <= kTreeNNTPSearch)
        return frame->MenuPopup(kMenuSearch);
    if (kind == kTreeServers || kind == kTreeServer)
        return frame->MenuPopup(kMenuServer);
    return nullptr;
}

bool CTrowlTreeView::event(QEvent* e)
{
    // The document handles Tab first, to cycle focus between panes; other events go to the tree as
    // usual.
    if (m_doc->CyclePaneFocusOnTab(e))
        return true;
    return QTreeWidget::event(e);
}

void CTrowlTreeView::keyPressEvent(QKeyEvent* e)
{
    // Delete removes the selected node only when no label editor is open, so in an editor it still
    // deletes text.
    if (e->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        DeleteNode(m_selected);
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

void CTrowlTreeView::focusInEvent(QFocusEvent* e)
{
    // The frame is told this pane is active before Qt's own focus handling.
    if (m_doc->Frame())
        m_doc->Frame()->NoteActiveView(this);
    QTreeWidget::focusInEvent(e);
}

// m_selected is updated before the base class moves the current item; a click on the feedback node
// that is already current and selected opens the dialog again, since no selection change would do
// it.
void CTrowlTreeView::mousePressEvent(QMouseEvent* e)
{
    QTreeWidgetItem* hit = itemAt(e->position().toPoint());
    if (hit && e->button() == Qt::LeftButton) {
        QTreeWidgetItem* previous = m_selected;
        m_selected = hit;
        if (KindOf(hit) == kTreeFeedback && hit == previous && currentItem() == hit && m_doc->Frame())
            m_doc->Frame()->OpenFeedbackDialog();
    }
    QTreeWidget::mousePressEvent(e);
}

void CTrowlTreeView::mouseDoubleClickEvent(QMouseEvent* e)
{
    QTreeWidgetItem* hit = itemAt(e->position().toPoint());
    if (!hit) {
        QTreeWidget::mouseDoubleClickEvent(e);
        return;
    }
    // Search and server nodes are made current first, so the current set used below is the node's
    // own set.
    m_selected = hit;
    const int kind = KindOf(hit);
    if (IsSearchKind(kind)) {
        setCurrentItem(hit);
        if (m_doc->currentSet)
            m_doc->currentSet->EditSearchProperties(S(hit->text(0)).c_str());
        return;
    }
    if (kind == kTreeServer) {
        setCurrentItem(hit);
        const std::string label = S(hit->text(0));
        // The properties dialog may rename the server in the copy; if the name changed, the tree
        // label and the selected server follow it.
        std::string copy = label;
        if (m_doc->currentSet)
            m_doc->currentSet->EditServerProperties(copy);
        if (copy != label) {
            RenameServerItem(label, copy);
            m_doc->selectedServer = copy;
        }
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(e); // folders expand and collapse
}

void CTrowlTreeView::contextMenuEvent(QContextMenuEvent* e)
{
    // From the keyboard the menu is the current node's, beside it; from the mouse the menu of the
    // node under the pointer, there.
    const bool keyboard = e->reason() == QContextMenuEvent::Keyboard;
    QTreeWidgetItem* hit = keyboard ? currentItem() : itemAt(e->pos());
    if (!hit)
        return;
    m_selected = hit;
    if (currentItem() != hit)
        setCurrentItem(hit);
    QMenu* menu = ContextMenuFor(KindOf(hit));
    if (!menu)
        return;
    if (keyboard)
        scrollToItem(hit);
    // A keyboard menu opens beside the item after scrolling it into view, a mouse menu at the
    // pointer.
    menu->exec(keyboard ? MenuPointBeside(*this, visualItemRect(hit)) : e->globalPos());
}
