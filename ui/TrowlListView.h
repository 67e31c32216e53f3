#pragma once
// The list pane: the event log, the searches of a set, or the hits of a search, chosen by the
// tree. This is the pane's base: modes, the three fillings and the hooks the other panes use.

#include <QTreeWidget>
#include <string>

class CTrowlDoc;

enum ListMode
{
    kListNothing = 0,
    kListEventLog = 1,
    kListSearches = 2,
    kListHits = 3
};

class CTrowlListView : public QTreeWidget
{
    Q_OBJECT
public:
    CTrowlListView(CTrowlDoc* doc, QWidget* parent = nullptr);

    int GetListMode() const { return m_mode; }
    int GetSortCode() const { return m_sortCode; }
    void SetSortCode(int code) { m_sortCode = code; }

    void ResetList();
    void ClearList();
    void ShowEventLog();
    void ShowSearches(const std::string& server);
    // sortCode 8 keeps the list's own code.
    void ShowHits(const std::string& name, int sortCode);

    bool HasSelectedRow() const { return currentItem() != nullptr; }
    // Finds a subject from the current row on; true when one was selected.
    bool FindInSubject(const QString& text, bool forward, bool matchCase);

protected:
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    CTrowlDoc* m_doc;
    int m_mode = kListNothing;
    int m_sortCode = 1;
};
