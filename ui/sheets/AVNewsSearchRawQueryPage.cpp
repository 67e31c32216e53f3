/*
 * Shows the query as it is sent and the ranking words, read-only. CreateControls builds two
 * labelled fields in one group. Each time the page comes up, OnSetActive calls ShowRawQuery, which
 * compiles the shared definition afresh. The text therefore follows whatever the other pages
 * stored before this page became active.
 */
#include "ui/sheets/AVNewsSearchRawQueryPage.h"

#include "search/web/AVNewsSearchDef.h"
#include "search/web/QueryCompiler.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

CAVNewsSearchRawQueryPage::CAVNewsSearchRawQueryPage(AVSheetContext& context)
    : CFormPage(QStringLiteral("Raw Query"), "How can I view my query?"), m_context(context)
{
}

void CAVNewsSearchRawQueryPage::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(tr("Alta Vista Raw Query"), this);
    auto* column = new QVBoxLayout(box);
    // Makes one read-only field with its label as buddy; Tab leaves the field instead of typing a
    // tab character.
    auto field = [&](const QString& label, const char* name) {
        auto* edit = new QPlainTextEdit(box);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        edit->setTabChangesFocus(true);
        auto* text = new QLabel(label, box);
        text->setBuddy(edit);
        column->addWidget(text);
        column->addWidget(edit);
        return edit;
    };
    m_query = field(tr("Selection Criteria:"), "RawQuery");
    m_ranking = field(tr("Results Ranking Criteria:"), "RawRanking");
    layout->addWidget(box);
}

void CAVNewsSearchRawQueryPage::OnSetActive()
{
    ShowRawQuery();
}

void CAVNewsSearchRawQueryPage::ShowRawQuery()
{
    std::string query;
    // Nothing is cached: the query is compiled from the definition with its filters on every call.
    BuildFilteredQuery(query, m_context.def);
    // The clauses are CR LF-led as sent; the field shows them as plain lines.
    m_query->setPlainText(
        QString::fromStdString(query).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_ranking->setPlainText(QString::fromStdString(m_context.def.ranking));
}
