/*
 * Builds the Search History page: two number fields, for the days of news searched and the hits
 * kept, and a button that clears the stored history at once. Both fields are bound with their own
 * refusal messages. Leaving the page resets the last search time when the days changed, and a
 * successful clear resets it too.
 */
#include "ui/sheets/AVNewsSearchHistoryPage.h"

#include "search/sets/SearchPageRules.h"
#include "search/web/AVNewsSearchDef.h"
#include "search/web/AVNewsSearchSet.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CAVNewsSearchHistoryPage::CAVNewsSearchHistoryPage(AVSheetContext& context, bool withHelp)
    : CFormPage(QStringLiteral("Search History"),
                withHelp ? "What is Search History and how do I change it?" : ""),
      m_context(context)
{
}

void CAVNewsSearchHistoryPage::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(tr("Search History"), this);
    auto* grid = new QGridLayout(box);
    auto row = [&](int r, const QString& before, const QString& after) {
        auto* edit = new QLineEdit(box);
        // The maximum width fits ten zero digits in the field's font, plus 12 pixels for the
        // frame, the same as the AutoSearch page's number fields.
        edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 12);
        auto* label = new QLabel(before, box);
        label->setBuddy(edit);
        grid->addWidget(label, r, 0);
        grid->addWidget(edit, r, 1);
        grid->addWidget(new QLabel(after, box), r, 2);
        return edit;
    };
    QLineEdit* days = row(0, tr("Search the last"), tr("days of news"));
    QLineEdit* hits = row(1, tr("Keep the last"), tr("search hits"));
    grid->setColumnStretch(3, 1);
    m_clear = new QPushButton(tr("Clear History Now"), box);
    m_clear->setObjectName(QStringLiteral("ClearHistoryNow"));
    grid->addWidget(m_clear, 2, 0, 1, 2, Qt::AlignLeft);
    layout->addWidget(box);
    // The explanation goes between the group box and the stretch, so its text sits just under the
    // box.
    AddExplanation(layout);
    layout->addStretch(1);

    // The hits are checked before the days.
    Binder().Use(AVSearchValues(), m_context.def);
    Binder()
        .Bind(hits, "SearchMaxHits")
        .Label("Max number of hits to remember")
        .Messages("Max number of hits to remember must be greater than 0", "");
    Binder()
        .Bind(days, "SearchMaxDays")
        .Label("Max days of news to search")
        .Messages("Max days of news to search must be greater than 0", "");
    connect(m_clear, &QPushButton::clicked, this, &CAVNewsSearchHistoryPage::OnClearHistoryNow);
}

bool CAVNewsSearchHistoryPage::OnKillActive()
{
    // The days are read before the binder stores the field, so comparing afterwards shows whether
    // they changed.
    const uint32_t daysBefore = m_context.def.days;
    if (!CFormPage::OnKillActive())
        return false;
    // A run after a change of the days covers all of them again.
    if (m_context.def.days != daysBefore)
        m_context.def.lastSearchTime = 0;
    return true;
}

void CAVNewsSearchHistoryPage::OnClearHistoryNow()
{
    // The time is reset only when the clear reports success; a refused or failed clear leaves it
    // as it was.
    if (ClearHistoryFromPage(m_context.set, m_context.def))
        m_context.def.lastSearchTime = 0;
}
