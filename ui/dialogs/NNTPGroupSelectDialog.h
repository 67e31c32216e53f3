#pragma once
// "Select Newsgroups to Search": the newsgroups of a news-server search, picked from the server's
// full newsgroup list (the list file, fetched again with Update List).
//
// The request comes in holding the search's current selection (names in the order selected) and
// holds the new one after OK; Cancel leaves it as it was. The available list shows the server's
// names that contain every word of the filter (run 1.5 s after the last change of its text), both
// lists sorted by name, each group's image telling whether it is selected. The lists are models
// over the names (ui/dialogs/NNTPGroupListModel.h) in views that lay out no row: a server's
// millions of groups make no widget item or row record each.
//
// Update List runs on a news fetcher of the dialog's own, never the article pane's: closing the
// dialog aborts only its own job, and no report of that job arrives afterwards. While it runs the
// user can only cancel or ask for help. A missing list file starts it as soon as the dialog shows.

#include "search/core/DialogRunner.h"
#include "search/news/NNTPFetcher.h"
#include "search/news/NNTPGroupIndex.h"
#include "ui/forms/FormPage.h"

#include <QTimer>

#include <string>
#include <unordered_set>
#include <vector>

class CNNTPGroupListModel;
class CUniformRowView;
class QLineEdit;
class QPushButton;

class CNNTPGroupSelectDialog : public CFormPage
{
    Q_OBJECT
public:
    explicit CNNTPGroupSelectDialog(GroupSelectRequest& request);
    ~CNNTPGroupSelectDialog() override;

    // Shows the dialog modally over parent; Ok with the request's groups replaced.
    static DialogResult Run(GroupSelectRequest& request, QWidget* parent);

    static constexpr const char* kHelpTopic = "Selecting Newsgroups to Search";
    static constexpr int kFilterDelayMs = 1500;
    static constexpr size_t kManyGroups = 20; // more ask before OK

    // The user's commands (the buttons, the timer and the double clicks call these).
    void RunFilter();
    void AddSelected();
    void DeleteSelected();
    void ToggleFirstSelected();
    void UpdateList();

    bool IsFetching() const { return m_fetching; }
    bool IsFilterPending() const { return m_filterTimer.isActive(); }
    const std::vector<std::string>& Selection() const { return m_selected; }
    CUniformRowView* AvailableView() const { return m_availableView; }
    CUniformRowView* SelectedView() const { return m_selectedView; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls() override;
    void OnInitDialog() override;
    bool OnKillActive() override;
    void OnOK() override;

    void OnFetchDone(int lParam);
    void SetFetching(bool on);
    void RebuildSelected();
    void SelectionChanged(); // after m_selected changed: marks and the selected list
    bool IsSelected(std::string_view name) const;
    void ShowCount(CUniformRowView* view, CNNTPGroupListModel* model, const char* title, size_t count);
    void FocusFirst(CUniformRowView* view);

    GroupSelectRequest& m_request;
    CNNTPGroupIndex m_available;
    std::vector<std::string> m_selected;            // in the order selected
    CNNTPGroupIndex m_selectedIndex;                // the same names, for their view
    std::unordered_set<std::string> m_selectedKeys; // folded: an available name is marked by any case
    bool m_fetching = false;
    QTimer m_filterTimer;

    QLineEdit* m_filter = nullptr;
    CUniformRowView* m_availableView = nullptr;
    CUniformRowView* m_selectedView = nullptr;
    CNNTPGroupListModel* m_availableModel = nullptr;
    CNNTPGroupListModel* m_selectedModel = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_update = nullptr;

    CNNTPFetcher m_fetcher; // last: aborted and joined first when the dialog goes
};
