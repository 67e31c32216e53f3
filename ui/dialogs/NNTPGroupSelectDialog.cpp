/*
 * Keeps two sorted lists of newsgroup names in step. One is the server's index, loaded from the
 * search set or fetched, shown in full or narrowed by the filter words. The other is the working
 * copy of the picks, kept in the order picked, with a case-folded key set that decides each
 * available row's image. Every change to the picks ends in SelectionChanged, which refolds the
 * keys, repaints the marks and rebuilds the selected index after clearing its model, so no row
 * points into freed names. Update List runs on the dialog's own fetcher, and its done message
 * gives the controls back and reruns the filter.
 */
#include "ui/dialogs/NNTPGroupSelectDialog.h"

#include "platform/Prompts.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "ui/dialogs/NNTPGroupListModel.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/Icons.h"
#include "ui/frame/UniformRowView.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kUpdateNote =
    "Getting the list of available newsgroups from the server may take a few minutes\r\nif there are a "
    "large number of groups or you have a slow connection to the server.";
const char* const kFetchFailed = "Unable to get newsgroups list from news server: ";
const char* const kFetchFailedHint =
    "\r\nMake sure you are online and have a network connection to the news server.";
const char* const kFetchedNone = "The news server listed no newsgroups; the list shown is kept.";
// The two lists' words: the start of their headings, and their names for a screen reader.
const char* const kAvailableTitle = "Available Newsgroups";
const char* const kSelectedTitle = "Selected Newsgroups";
const char* const kManyQuestion =
    "Are you sure you want to search this many newsgroups?\r\nYour search will be "
    "faster if you can refine your newsgroup selection";

// The wait cursor for one step.
class WaitCursor
{
public:
    // Override cursors stack, so each set here is matched by exactly one restore, also on an early
    // return.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// A view that lays out no row: a tree or table view of the framework keeps a record for every
// row, which for a server's millions of names is several times the names themselves.
CUniformRowView* MakeView(QWidget* parent, const char* name, const char* title, CNNTPGroupListModel* model)
{
    auto* view = new CUniformRowView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setAccessibleName(QString::fromLatin1(title));
    view->setModel(model);
    // Extended selection lets Add and Delete act on many rows at once; SelectedRows reads them
    // back.
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setIconSize(QSize(16, 16));
    view->setFrameShadow(QFrame::Sunken);
    // Headers cannot be clicked to sort: the order is the index's. Interactive mode keeps the
    // width ShowCount gives the single column.
    view->header()->setSectionsClickable(false);
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(QHeaderView::Interactive);
    return view;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Focusing this button does not make it the one Enter presses.
    button->setAutoDefault(false);
    return button;
}

// An icon and its button in a row.
QHBoxLayout* IconAndButton(QWidget* parent, const QPixmap& image, QPushButton* button)
{
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(parent);
    icon->setPixmap(image);
    row->addWidget(icon);
    row->addWidget(button);
    row->addStretch(1);
    return row;
}

// The view's selected rows, in view order.
std::vector<int> SelectedRows(CUniformRowView* view)
{
    std::vector<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // selectedRows comes in selection order; sorting gives view order, so rows.front() is the
    // topmost row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

CNNTPGroupSelectDialog::CNNTPGroupSelectDialog(GroupSelectRequest& request)
    : CFormPage(QString::fromUtf8(request.title), kHelpTopic), m_request(request)
{
    // Single-shot, so every start restarts the wait. RunFilter stops the timer itself, so a direct
    // call also cancels a pending run.
    m_filterTimer.setSingleShot(true);
    m_filterTimer.setInterval(kFilterDelayMs);
    connect(&m_filterTimer, &QTimer::timeout, this, &CNNTPGroupSelectDialog::RunFilter);
    // The search set is captured by pointer and must outlive the fetcher's job. Without a set the
    // fetcher gets no login lookup.
    if (CNNTPNewsSearchSet* set = m_request.set)
        m_fetcher.SetCredentialsLookup(
            [set](const std::string& server, std::string& user, std::string& password) {
                return set->GetServerLogin(server, user, password);
            });
}

CNNTPGroupSelectDialog::~CNNTPGroupSelectDialog()
{
    // Stopped first, so no filter run fires while the members are destroyed.
    m_filterTimer.stop();
    // A job still running is aborted (it reports nothing then) and joined by the fetcher.
    m_fetcher.Abort();
}

DialogResult CNNTPGroupSelectDialog::Run(GroupSelectRequest& request, QWidget* parent)
{
    return RunFormDialog(new CNNTPGroupSelectDialog(request), parent) ? DialogResult::Ok
                                                                      : DialogResult::Cancel;
}

void CNNTPGroupSelectDialog::CreateControls()
{
    m_availableModel = new CNNTPGroupListModel(this);
    // Marks come from the folded keys, so a name picked in another case still shows as selected.
    m_availableModel->SetMarked([this](std::string_view name) { return IsSelected(name); });
    m_selectedModel = new CNNTPGroupListModel(this);
    // Every row of the selected list is a pick, so each shows image 1.
    m_selectedModel->SetMarked([](std::string_view) { return true; });

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* filterLabel = new QLabel(tr("List newsgroups which contain:"), this);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("filter"));
    // The filter's key presses pass through eventFilter first.
    m_filter->installEventFilter(this);
    filterLabel->setBuddy(m_filter);
    layout->addWidget(filterLabel, 0, 0, 1, 2);
    layout->addWidget(m_filter, 1, 0, 1, 2);

    m_availableView = MakeView(this, "available", kAvailableTitle, m_availableModel);
    m_add = MakeButton(this, "add", tr("Add"));
    auto* left = new QVBoxLayout;
    left->addWidget(m_availableView, 1);
    left->addLayout(IconAndButton(this, ui_icons::GroupAddImage(), m_add));
    layout->addLayout(left, 2, 0);

    m_selectedView = MakeView(this, "selected", kSelectedTitle, m_selectedModel);
    m_delete = MakeButton(this, "delete", tr("Delete"));
    auto* right = new QVBoxLayout;
    right->addWidget(m_selectedView, 1);
    right->addLayout(IconAndButton(this, ui_icons::GroupDeleteImage(), m_delete));
    layout->addLayout(right, 2, 1);

    m_update = MakeButton(this, "update", tr("Update List"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_update);
    bottom->addStretch(1);
    layout->addLayout(bottom, 3, 0, 1, 2);
    layout->setRowStretch(2, 1);

    QWidget::setTabOrder(m_filter, m_availableView);
    QWidget::setTabOrder(m_availableView, m_add);
    QWidget::setTabOrder(m_add, m_selectedView);
    QWidget::setTabOrder(m_selectedView, m_delete);
    QWidget::setTabOrder(m_delete, m_update);

    connect(m_filter, &QLineEdit::textChanged, this, [this] {
        // A text set while fetching starts no timer. OnFetchDone runs the filter anyway when the
        // job ends.
        if (!m_fetching)
            m_filterTimer.start(); // restarts: the filter runs 1.5 s after the last change
    });
    connect(m_add, &QPushButton::clicked, this, &CNNTPGroupSelectDialog::AddSelected);
    connect(m_delete, &QPushButton::clicked, this, &CNNTPGroupSelectDialog::DeleteSelected);
    connect(m_update, &QPushButton::clicked, this, &CNNTPGroupSelectDialog::UpdateList);
    // A double click on the available list toggles the topmost selected row. On the selected list
    // it removes every selected row.
    connect(m_availableView, &QAbstractItemView::doubleClicked, this,
            &CNNTPGroupSelectDialog::ToggleFirstSelected);
    connect(m_selectedView, &QAbstractItemView::doubleClicked, this, &CNNTPGroupSelectDialog::DeleteSelected);
}

void CNNTPGroupSelectDialog::OnInitDialog()
{
    // Cancel while fetching ends the job at once; nothing of it is reported afterwards.
    if (CFormSheet* sheet = Sheet())
        connect(sheet, &QDialog::finished, this, [this] {
            if (!m_fetching)
                return;
            m_fetcher.Abort();
            SetFetching(false);
        });
    {
        WaitCursor wait;
        // A working copy: the request keeps the old picks until OnOK, so Cancel changes nothing.
        m_selected = m_request.groups;
        for (const std::string& name : m_selected)
            m_selectedKeys.insert(FoldGroupName(name));
        if (m_request.set)
            m_available = m_request.set->LoadServerGroupIndex(m_request.server);
        if (!m_available.IsEmpty()) {
            m_availableModel->ShowAll(&m_available);
            FocusFirst(m_availableView);
        } else {
            // Nothing cached: the list is fetched as soon as the dialog shows.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (IsShown())
                        UpdateList();
                },
                Qt::QueuedConnection);
        }
        // Built whether or not an index was loaded. The available header counts ShowAll's rows, or
        // 0 when nothing is cached.
        RebuildSelected();
        ShowCount(m_availableView, m_availableModel, kAvailableTitle,
                  static_cast<size_t>(m_availableModel->rowCount()));
    }
    // Focus ends in the filter edit. FocusFirst only set current rows, without selecting any.
    PostInitFocus(m_filter);
}

bool CNNTPGroupSelectDialog::OnKillActive()
{
    // With 21 or more picks OK asks first. Any answer but Yes keeps the dialog open with nothing
    // stored.
    if (m_selected.size() > kManyGroups &&
        qs::ShowPrompt(kManyQuestion, qs::PromptButtons::YesNo, qs::PromptIcon::Exclamation) !=
            qs::PromptAnswer::Yes)
        return false;
    return true;
}

void CNNTPGroupSelectDialog::OnOK()
{
    // The request takes the working copy whole, names in the order they were picked.
    m_request.groups = m_selected;
}

bool CNNTPGroupSelectDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the filter edit is no OK: the dialog stays open.
    if (watched == m_filter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Swallowed, so Enter never presses OK from the filter; every other key goes through.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return CFormPage::eventFilter(watched, event);
}

// ---- the lists -------------------------------------------------------------------------------

bool CNNTPGroupSelectDialog::IsSelected(std::string_view name) const
{
    // Case is ignored through the folded key: with comp.Lang.C picked, comp.lang.c in the server
    // list shows as selected.
    return m_selectedKeys.count(FoldGroupName(name)) != 0;
}

void CNNTPGroupSelectDialog::ShowCount(CUniformRowView* view, CNNTPGroupListModel* model, const char* title,
                                       size_t count)
{
    // 28 blanks after the text widen the column; they are not shown, nor read out.
    const QString text = QStringLiteral("%1 (%2 groups)").arg(QString::fromLatin1(title)).arg(count);
    model->SetHeader(text);
    QHeaderView* header = view->header();
    // The width is the text plus 28 blanks, plus 15 pixels, plus the style's header margin on both
    // sides. For example, a 150-pixel text with 60 pixels of blanks and a margin of 4 gives 150 +
    // 60 + 15 + 8 = 233.
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    header->resizeSection(
        0, header->fontMetrics().horizontalAdvance(text + QString(28, QLatin1Char(' '))) + 15 + margin);
}

void CNNTPGroupSelectDialog::FocusFirst(CUniformRowView* view)
{
    // Only the current row is set (NoUpdate), so the keyboard starts at the top with nothing
    // selected for Add or Delete.
    if (view->model()->rowCount() > 0)
        view->selectionModel()->setCurrentIndex(view->model()->index(0, 0), QItemSelectionModel::NoUpdate);
}

void CNNTPGroupSelectDialog::RunFilter()
{
    // Stopped here, so a run the timer had pending does not repeat this one.
    m_filterTimer.stop();
    WaitCursor wait;
    const std::vector<std::string> words = GroupFilterWords(m_filter->text().toUtf8().toStdString());
    // With no index, for example after a first fetch that failed, the waiting note gives way to an
    // empty list.
    if (m_available.IsEmpty()) {
        m_availableModel->Clear(); // the header keeps its count
        return;
    }
    // No words means every name, straight from the index's sorted positions. Otherwise Filter
    // gives the positions of the names holding every word.
    if (words.empty())
        m_availableModel->ShowAll(&m_available);
    else
        m_availableModel->SetRows(&m_available, m_available.Filter(words));
    ShowCount(m_availableView, m_availableModel, kAvailableTitle,
              static_cast<size_t>(m_availableModel->rowCount()));
    FocusFirst(m_availableView);
}

void CNNTPGroupSelectDialog::RebuildSelected()
{
    m_selectedModel->Clear(); // no row may refer to the old names once they go
    // A fresh index sorts the picks for display, while m_selected keeps the order they were
    // picked.
    m_selectedIndex = CNNTPGroupIndex(m_selected);
    m_selectedModel->ShowAll(&m_selectedIndex);
    // The header counts the picks themselves.
    ShowCount(m_selectedView, m_selectedModel, kSelectedTitle, m_selected.size());
    FocusFirst(m_selectedView);
}

void CNNTPGroupSelectDialog::SelectionChanged()
{
    // Rebuilt from scratch: after a deletion another pick may still share the deleted name's
    // folded key, and that key must stay.
    m_selectedKeys.clear();
    for (const std::string& name : m_selected)
        m_selectedKeys.insert(FoldGroupName(name));
    m_availableModel->MarksChanged();
    RebuildSelected();
}

void CNNTPGroupSelectDialog::AddSelected()
{
    WaitCursor wait;
    // The exact-name set stops one name being added twice in a pass. A row already marked is
    // skipped, so a name picked in another case is not added again.
    std::unordered_set<std::string> present(m_selected.begin(), m_selected.end());
    for (int row : SelectedRows(m_availableView)) {
        const std::string_view view = m_availableModel->NameAt(row);
        if (view.empty() || m_availableModel->IsMarked(row))
            continue;
        std::string name(view);
        // Keys are added as rows go, so a later row in this pass that folds to the same key is
        // already marked and is skipped.
        m_selectedKeys.insert(FoldGroupName(name));
        if (present.insert(name).second)
            m_selected.push_back(std::move(name));
    }
    SelectionChanged();
}

void CNNTPGroupSelectDialog::DeleteSelected()
{
    std::vector<std::string> names;
    for (int row : SelectedRows(m_selectedView))
        if (const std::string_view name = m_selectedModel->NameAt(row); !name.empty())
            names.emplace_back(name);
    // With nothing to remove there is no rebuild, and both lists keep their rows.
    if (names.empty())
        return;
    for (const std::string& name : names) {
        // Names match exactly, since the selected list shows m_selected's own strings; one copy of
        // each goes.
        auto it = std::find(m_selected.begin(), m_selected.end(), name);
        if (it != m_selected.end())
            m_selected.erase(it);
    }
    SelectionChanged();
}

void CNNTPGroupSelectDialog::ToggleFirstSelected()
{
    const std::vector<int> rows = SelectedRows(m_availableView);
    // Only the topmost selected row is toggled. No selection, or the note row, gives an empty name
    // and does nothing.
    const std::string name(rows.empty() ? std::string_view() : m_availableModel->NameAt(rows.front()));
    if (name.empty())
        return;
    if (IsSelected(name)) {
        // The name itself, else the selected name that marks it (the same ignoring case).
        auto it = std::find(m_selected.begin(), m_selected.end(), name);
        if (it == m_selected.end()) {
            const std::string key = FoldGroupName(name);
            it = std::find_if(m_selected.begin(), m_selected.end(),
                              [&](const std::string& s) { return FoldGroupName(s) == key; });
        }
        if (it != m_selected.end())
            m_selected.erase(it);
    } else if (std::find(m_selected.begin(), m_selected.end(), name) == m_selected.end()) {
        m_selected.push_back(name);
    }
    SelectionChanged();
}

// ---- Update List -----------------------------------------------------------------------------

void CNNTPGroupSelectDialog::SetFetching(bool on)
{
    // While on, the filter, Add, Delete, Update List and OK are disabled, leaving the sheet's
    // other buttons. The busy cursor is set on the sheet, not as an override.
    m_fetching = on;
    if (on)
        m_filterTimer.stop();
    for (QWidget* w : {static_cast<QWidget*>(m_filter), static_cast<QWidget*>(m_add),
                       static_cast<QWidget*>(m_delete), static_cast<QWidget*>(m_update)})
        w->setEnabled(!on);
    if (CFormSheet* sheet = Sheet()) {
        if (QPushButton* ok = sheet->Button("ok"))
            ok->setEnabled(!on);
        if (on)
            sheet->setCursor(Qt::BusyCursor);
        else
            sheet->unsetCursor();
    }
}

void CNNTPGroupSelectDialog::UpdateList()
{
    // A direct call during a job is ignored, as the disabled button would be.
    if (m_fetching)
        return;
    qs::ShowPrompt(kUpdateNote);
    // The note replaces every row before the job starts, so no row points into m_available when
    // the done message replaces it.
    m_availableModel->ShowNote(tr("Getting Newsgroups..."));
    ShowCount(m_availableView, m_availableModel, kAvailableTitle, 0);
    SetFetching(true);
    // The done message carries 0 for success; any other value is a failure that OnFetchDone
    // reports.
    m_fetcher.SetNotifyWindow(this, [this](int message, int lParam) {
        if (message == WM_GROUPS_FETCH_DONE)
            OnFetchDone(lParam);
    });
    if (!m_fetcher.StartGroupListFetch(m_request.server))
        OnFetchDone(1); // a name that cannot name the list file: the error text says so
}

void CNNTPGroupSelectDialog::OnFetchDone(int lParam)
{
    // A report after Cancel, or a second report, is dropped: fetching was already switched off.
    if (!m_fetching)
        return;
    SetFetching(false);
    CNNTPGroupIndex names;
    // Names are taken only on success. Both an empty listing and a failure keep the old index.
    if (lParam == 0)
        names = m_fetcher.TakeGroupIndex();
    if (!names.IsEmpty()) {
        WaitCursor wait;
        m_availableModel->Clear(); // no row may refer to the old names once they go
        m_available = std::move(names);
    } else if (lParam == 0) {
        // A listing that worked but named nothing: no error to report, and nothing to replace
        // the list with.
        qs::ShowPrompt(kFetchedNone);
    } else {
        qs::ShowPrompt(kFetchFailed + m_fetcher.GetErrorText() + kFetchFailedHint);
    }
    // The filter runs in every case. It replaces the note with the kept or new index under the
    // current words and resets the header count.
    RunFilter();
    m_filter->setFocus(Qt::OtherFocusReason);
}
