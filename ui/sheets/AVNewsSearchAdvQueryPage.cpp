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
    m_ranking = field(tr("Results Ranking Criteria:"), "SearchSubQuery", tr("Example: screen capture windows pc"));
    layout->addWidget(box);

    auto* buttons = new QHBoxLayout;
    m_test = new QPushButton(tr("Test Search"), this);
    m_test->setObjectName(QStringLiteral("TestSearch"));
    m_stop = new QPushButton(tr("Stop Test"), this);
    m_stop->setObjectName(QStringLiteral("StopTest"));
    buttons->addWidget(m_test);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    m_testControl = std::make_unique<CQueryTestControl>(this, m_test, m_stop, m_context.viewer);
    connect(m_test, &QPushButton::clicked, this, &CAVNewsSearchAdvQueryPage::OnTestSearch);
    connect(m_stop, &QPushButton::clicked, m_testControl.get(), &CQueryTestControl::Abort);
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
        m_testControl->Abort();
    }
    return CFormPage::OnKillActive();
}

bool CAVNewsSearchAdvQueryPage::IsTestRunning() const
{
    return m_testControl && m_testControl->IsRunning();
}

void CAVNewsSearchAdvQueryPage::OnTestSearch()
{
    if (m_testControl->IsRunning()) {
        m_testControl->Start(m_context.def, {}); // says that one is in progress
        return;
    }
    if (RefuseEmptyCriteria())
        return;
    m_context.def.query = TextOf(m_selection);
    m_context.def.ranking = TextOf(m_ranking);
    m_testControl->Start(m_context.def, m_context.def.ranking);
}
