/*
 * Runs the page protocol for three hosts built on CFormSheet: a tabbed property sheet, a wizard
 * and a one-page dialog. SetActivePage, Accept and FinishWizard each pass through the shown page's
 * OnKillActive before anything changes. On a page's first activation, Activate builds it, loads it
 * and calls OnInitDialog; every activation then counts up, focuses the first field and calls
 * OnSetActive. Each host lays out its own widgets and supplies ShowPage. Run and Start go through
 * Prepare, which builds every page and shows the first, and the result is set only through End.
 */
#include "ui/forms/FormSheet.h"

#include "platform/Help.h"
#include "ui/forms/FormPage.h"
#include "ui/forms/ScreenFit.h"
#include "ui/forms/TitleWidth.h"

#include <QFont>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// The first field of the page in tab order, as a page shown anew gets the focus.
void FocusFirstField(CFormPage* page)
{
    // Walks the focus chain from the page round to itself and skips widgets that are outside the
    // page, disabled, hidden or not reached by Tab; a page with no such widget leaves the focus
    // where it was.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(page) &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// The desktop's keys for the next and previous page of a tabbed dialog. As shortcuts of the sheet
// they come before the focused field's own keys, so they turn the page from any field, a
// multi-line one included.
struct PageKey
{
    QKeyCombination keys;
    int step;
};
const PageKey kPageKeys[] = {
    {Qt::CTRL | Qt::Key_Tab, 1},
    {Qt::CTRL | Qt::Key_PageDown, 1},
    {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, -1},
    {Qt::CTRL | Qt::Key_PageUp, -1},
};

} // namespace

// ---- the page protocol --------------------------------------------------------------------------

CFormSheet::CFormSheet(const QString& title, QWidget* parent)
    : QDialog(parent), m_stack(new QStackedWidget(this))
{
    setWindowTitle(title);
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, &CFormSheet::ShowHelp);
}

CFormSheet::~CFormSheet() = default;

CFormPage* CFormSheet::Page(int index) const
{
    // An index out of range gives null, which SetActivePage turns into false, so Back on the first
    // wizard page and Next on the last do nothing.
    return index >= 0 && index < PageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

void CFormSheet::Append(CFormPage* page)
{
    page->m_sheet = this;
    m_pages.push_back(page);
    m_stack->addWidget(page);
    PageAdded(page);
}

void CFormSheet::PageAdded(CFormPage*) {}

bool CFormSheet::SetActivePage(int index)
{
    if (!Page(index))
        return false;
    // Choosing the page that is already shown runs no leave step.
    if (index == m_active)
        return true;
    if (CFormPage* shown = ActivePage(); shown && !shown->OnKillActive())
        return false;
    Activate(index);
    return true;
}

bool CFormSheet::SetActivePage(CFormPage* page)
{
    for (int i = 0; i < PageCount(); ++i)
        if (m_pages[static_cast<size_t>(i)] == page)
            return SetActivePage(i);
    return false;
}

void CFormSheet::Build(CFormPage* page)
{
    // The flag keeps a page from being built twice, since Prepare builds every page and Activate
    // builds the page it shows.
    if (page->m_built)
        return;
    page->m_built = true;
    page->CreateControls();
}

void CFormSheet::Activate(int index)
{
    CFormPage* page = m_pages[static_cast<size_t>(index)];
    m_active = index;
    // Only the first activation loads the fields and initialises the page, so what the user typed
    // is still there on coming back.
    if (!page->m_created) {
        page->m_created = true;
        Build(page);
        page->m_binder.Load();
        page->OnInitDialog();
    }
    // The count goes up before OnSetActive, so a focus request posted there carries this
    // activation's count, and requests from earlier activations are dropped.
    ++page->m_activation;
    ShowPage(index);
    FocusFirstField(page);
    page->OnSetActive();
    UpdateButtons();
}

void CFormSheet::Prepare()
{
    // Each run starts as Cancel, and only End sets another result.
    m_result = DialogResult::Cancel;
    // Every page's widgets before the first showing: the sheet opens at the size of its largest
    // page and keeps it, so its buttons stay where they are from page to page.
    for (CFormPage* page : m_pages)
        Build(page);
    // A page made active before the run stays active; otherwise the first page is shown.
    if (m_active < 0 && !m_pages.empty())
        Activate(0);
    KeepTitleWhole(*this);
    KeepOnScreen(*this, m_stack);
}

DialogResult CFormSheet::Run()
{
    Prepare();
    exec();
    return m_result;
}

void CFormSheet::Start()
{
    Prepare();
    show();
}

bool CFormSheet::Accept()
{
    if (CFormPage* shown = ActivePage(); shown && !shown->OnKillActive())
        return false;
    // OnOK goes only to pages that were shown at least once, in page order; pages never shown were
    // never loaded either.
    for (CFormPage* page : m_pages)
        if (page->m_created)
            page->OnOK();
    End(DialogResult::Ok);
    return true;
}

bool CFormSheet::FinishWizard()
{
    CFormPage* shown = ActivePage();
    // OnWizardFinish runs only after the leave step has checked and stored the shown page's
    // fields.
    if (shown && (!shown->OnKillActive() || !shown->OnWizardFinish()))
        return false;
    End(DialogResult::Finish);
    return true;
}

void CFormSheet::End(DialogResult result)
{
    m_result = result;
    if (result == DialogResult::Cancel)
        QDialog::reject();
    else
        QDialog::accept();
}

void CFormSheet::reject()
{
    // Escape and the window's close button reach reject as well, so they also end with Cancel and
    // run no page step.
    End(DialogResult::Cancel);
}

void CFormSheet::SetWizardButtons(int buttons)
{
    m_wizardButtons = buttons;
    UpdateButtons();
}

// ---- buttons and help ---------------------------------------------------------------------------

QPushButton* CFormSheet::AddButton(QBoxLayout* row, const char* objectName, const QString& text)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(objectName));
    row->addWidget(button);
    return button;
}

QPushButton* CFormSheet::Button(const char* objectName) const
{
    // Only direct children are searched: the buttons have the sheet as their parent, so a page
    // widget with the same name is not found.
    return findChild<QPushButton*>(QString::fromLatin1(objectName), Qt::FindDirectChildrenOnly);
}

QBoxLayout* CFormSheet::OkCancelHelpRow()
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* ok = AddButton(row, "ok", tr("OK"));
    // As the default button, OK is pressed by Enter in a field and runs Accept.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
    connect(AddButton(row, "cancel", tr("Cancel")), &QPushButton::clicked, this, &CFormSheet::reject);
    AddHelpButton(row);
    return row;
}

void CFormSheet::AddHelpButton(QBoxLayout* row)
{
    connect(AddButton(row, "help", tr("Help")), &QPushButton::clicked, this, &CFormSheet::ShowHelp);
}

void CFormSheet::UpdateButtons()
{
    // Help belongs to the pages: shown when any page has a topic, enabled for one that has.
    if (QPushButton* help = Button("help")) {
        bool any = false;
        for (CFormPage* page : m_pages)
            any = any || !page->HelpTopic().empty();
        help->setVisible(any);
        help->setEnabled(ActivePage() && !ActivePage()->HelpTopic().empty());
    }
}

void CFormSheet::ShowHelp()
{
    if (CFormPage* page = ActivePage(); page && !page->HelpTopic().empty())
        qs::ShowHelp(page->HelpTopic());
}

// ---- property sheet -----------------------------------------------------------------------------

CPropertySheetHost::CPropertySheetHost(const QString& title, QWidget* parent)
    : CFormSheet(title, parent), m_tabs(new QTabBar(this))
{
    for (const PageKey& key : kPageKeys)
        connect(new QShortcut(QKeySequence(key.keys), this), &QShortcut::activated, this,
                [this, step = key.step] { TurnPage(step); });
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setDrawBase(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(Stack(), 1);
    layout->addLayout(OkCancelHelpRow());
    // A tab chosen by the user is a page change like any other: the shown page may refuse it.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // A refused change puts the tab back under a signal blocker, so resetting it does not run
        // this handler again.
        if (index == ActiveIndex() || SetActivePage(index))
            return;
        QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(ActiveIndex());
    });
}

void CPropertySheetHost::TurnPage(int step)
{
    // Round from the last page to the first and back, through the shown page's leave step.
    const int count = PageCount();
    if (count > 1 && ActiveIndex() >= 0)
        SetActivePage((ActiveIndex() + step + count) % count);
}

void CPropertySheetHost::PageAdded(CFormPage* page)
{
    // Adding the first tab makes it current and would emit currentChanged; the blocker keeps that
    // from calling SetActivePage.
    QSignalBlocker block(m_tabs);
    m_tabs->addTab(page->Title());
}

void CPropertySheetHost::ShowPage(int index)
{
    // The sheet moves the tab itself here, and the blocker keeps the tab handler from asking the
    // page to leave a second time.
    QSignalBlocker block(m_tabs);
    m_tabs->setCurrentIndex(index);
    Stack()->setCurrentIndex(index);
}

// ---- wizard -------------------------------------------------------------------------------------

CWizardHost::CWizardHost(const QString& title, QWidget* parent)
    : CFormSheet(title, parent), m_stepTitle(new QLabel(this))
{
    m_stepTitle->setObjectName(QStringLiteral("stepTitle"));
    QFont bold = m_stepTitle->font();
    bold.setBold(true);
    m_stepTitle->setFont(bold);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_stepTitle);
    layout->addWidget(Stack(), 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    connect(AddButton(row, "back", tr("< &Back")), &QPushButton::clicked, this,
            [this] { SetActivePage(ActiveIndex() - 1); });
    connect(AddButton(row, "next", tr("&Next >")), &QPushButton::clicked, this,
            [this] { SetActivePage(ActiveIndex() + 1); });
    connect(AddButton(row, "finish", tr("Finish")), &QPushButton::clicked, this, [this] { FinishWizard(); });
    connect(AddButton(row, "cancel", tr("Cancel")), &QPushButton::clicked, this, &CFormSheet::reject);
    AddHelpButton(row);
    layout->addLayout(row);
}

void CWizardHost::ShowPage(int index)
{
    m_stepTitle->setText(Page(index)->Title());
    Stack()->setCurrentIndex(index);
}

void CWizardHost::UpdateButtons()
{
    CFormSheet::UpdateButtons();
    const int flags = WizardButtons();
    const bool finish = (flags & kWizardFinish) != 0;
    // All four buttons used here were made by the constructor, so the lookups find them.
    Button("back")->setEnabled((flags & kWizardBack) != 0);
    Button("next")->setVisible(!finish);
    Button("next")->setEnabled(!finish && (flags & kWizardNext) != 0);
    Button("finish")->setVisible(finish);
    // The default moves to whichever of Next and Finish is visible, so Enter presses the one that
    // is shown.
    Button(finish ? "finish" : "next")->setDefault(true);
    Button(finish ? "next" : "finish")->setDefault(false);
}

// ---- one-page dialog ----------------------------------------------------------------------------

CFormDialog::CFormDialog(const QString& title, QWidget* parent) : CFormSheet(title, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Stack(), 1);
    layout->addLayout(OkCancelHelpRow());
}

void CFormDialog::ShowPage(int index)
{
    Stack()->setCurrentIndex(index);
}

bool RunFormDialog(CFormPage* page, QWidget* parent)
{
    // The page's title names the window; the dialog runs modally, and the result is true only when
    // it ends with Ok.
    CFormDialog dialog(page->Title(), parent);
    dialog.AddPage(page);
    return dialog.Run() == DialogResult::Ok;
}
