/*
 * Builds and drives the Advanced Query page, which has two plain-text fields for the selection and
 * ranking criteria and a test control, all working on the shared sheet context's definition. The
 * fields are enabled only when the definition's query type is 1, and they are refilled from the
 * definition on init and on each activation. Leaving an advanced page, or pressing Test Search,
 * refuses two empty fields and otherwise copies both texts into the definition; leaving also
 * aborts a running test.
 */
#include "ui/sheets/AVNewsSearchAdvQueryPage.h"

#include "search/web/AVNewsSearchDef.h"
#include "ui/sheets/QueryTestControl.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr const char* kNoCriteriaText = "You must provide Search and/or Ranking criteria";

std::string TextOf(const QPlainTextEdit* edit)
{
    // QString::toStdString gives UTF-8, so the definition stores the criteria as UTF-8 bytes.
    return edit->toPlainText().toStdString();
}

} // namespace

CAVNewsSearchAdvQueryPage::CAVNewsSearchAdvQueryPage(AVSheetContext& context)
    : CFormPage(QStringLiteral("Advanced Query"), "Creating an Advanced Query"), m_context(context)
{
}

CAVNewsSearchAdvQueryPage::~CAVNewsSearchAdvQueryPage() = default;

void CAVNewsSearchAdvQueryPage::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(tr("Alta Vista Advanced Query"), this);
    auto* column = new QVBoxLayout(box);
    // Each field is a label, the edit and an indented example line, stacked in that order. The
    // label's buddy lets its mnemonic focus the edit, and Tab moves focus out of the edit instead
    // of typing a tab.
    auto field = [&](const QString& label, const char* name, const QString& example) {
        auto* edit = new QPlainTextEdit(box);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setTabChangesFocus(true);
        auto* text = new QLabel(label, box);
        text->setBuddy(edit);
        column->addWidget(text);
        column->addWidget(edit);
        auto* sample = new QLabel(example, box);
        sample->setIndent(20);
        column->addWidget(sample);
        return edit;
    };
    m_selection = field(tr("Selection Criteria:"), "SearchQuery",
                        tr("Example: (screen NEAR capture) AND (windows OR pc)"));
    m_ranking =
        field(tr("Results Ranking Criteria:"), "SearchSubQuery", tr("Example: screen capture windows pc"));
    layout->addWidget(box);

    auto* buttons = new QHBoxLayout;
    // The test control puts its buttons into this row before the stretch, so they sit at its left.
    m_testControl = std::make_unique<CQueryTestControl>(this, buttons, m_context.viewer);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_testControl->TestButton(), &QPushButton::clicked, this,
            &CAVNewsSearchAdvQueryPage::OnTestSearch);
}

void CAVNewsSearchAdvQueryPage::FillFields()
{
    m_selection->setPlainText(QString::fromStdString(m_context.def.query));
    m_ranking->setPlainText(QString::fromStdString(m_context.def.ranking));
}

void CAVNewsSearchAdvQueryPage::EnableQueryControls()
{
    const bool advanced = IsAdvanced();
    m_selection->setEnabled(advanced);
    m_ranking->setEnabled(advanced);
    m_testControl->EnableButtons(advanced);
}

void CAVNewsSearchAdvQueryPage::OnInitDialog()
{
    FillFields();
    EnableQueryControls();
}

void CAVNewsSearchAdvQueryPage::OnSetActive()
{
    EnableQueryControls();
    // After a switch from a simple search the fields show what its keywords made.
    FillFields();
}

bool CAVNewsSearchAdvQueryPage::RefuseEmptyCriteria()
{
    // Any text, even whitespace, passes; only two empty fields are refused.
    if (!m_selection->toPlainText().isEmpty() || !m_ranking->toPlainText().isEmpty())
        return false;
    Refuse(m_selection, kNoCriteriaText);
    return true;
}

bool CAVNewsSearchAdvQueryPage::OnKillActive()
{
    if (IsAdvanced()) {
        if (RefuseEmptyCriteria())
            return false;
        m_context.def.query = TextOf(m_selection);
        m_context.def.ranking = TextOf(m_ranking);
        // A test still running stops once the criteria are stored and the page is left; on a
        // simple query the test control is not touched.
        m_testControl->Abort();
    }
    return CFormPage::OnKillActive();
}

void CAVNewsSearchAdvQueryPage::OnTestSearch()
{
    // A running test refuses a second one before the fields are checked. The texts are stored in
    // the definition before the test starts, so the test sends what a later save would keep.
    if (m_testControl->RefuseWhileRunning() || RefuseEmptyCriteria())
        return;
    m_context.def.query = TextOf(m_selection);
    m_context.def.ranking = TextOf(m_ranking);
    m_testControl->Start(m_context.def, m_context.def.ranking);
}
