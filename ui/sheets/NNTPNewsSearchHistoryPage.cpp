/*
 * Lets a news-server search set how many hits its history keeps and clear that history at once.
 * The hit count is a line edit bound through the page's Binder to the definition's SearchMaxHits
 * value. The binding carries its label and the message for a count that is not above 0. The button
 * calls ClearHistoryFromPage on the context's set and definition.
 */
#include "ui/sheets/NNTPNewsSearchHistoryPage.h"

#include "search/news/NNTPNewsSearchDef.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/sets/SearchPageRules.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CNNTPNewsSearchHistoryPage::CNNTPNewsSearchHistoryPage(NNTPSheetContext& context)
    : CFormPage(QStringLiteral("Search History"), "What is Search History and how do I change it?"),
      m_context(context)
{
}

void CNNTPNewsSearchHistoryPage::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(tr("Search History"), this);
    auto* grid = new QGridLayout(box);
    auto* hits = new QLineEdit(box);
    // Wide enough for ten digits plus 12 pixels of frame.
    hits->setMaximumWidth(hits->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 12);
    auto* label = new QLabel(tr("Keep the last"), box);
    label->setBuddy(hits);
    grid->addWidget(label, 0, 0);
    grid->addWidget(hits, 0, 1);
    grid->addWidget(new QLabel(tr("search hits"), box), 0, 2);
    grid->setColumnStretch(3, 1);
    auto* clear = new QPushButton(tr("Clear History Now"), box);
    clear->setObjectName(QStringLiteral("ClearHistoryNow"));
    grid->addWidget(clear, 1, 0, 1, 2, Qt::AlignLeft);
    layout->addWidget(box);
    layout->addStretch(1);

    // The table's range bounds the count (a run's hits added to it never wrap).
    Binder().Use(NNTPSearchValues(), m_context.def);
    Binder()
        .Bind(hits, "SearchMaxHits")
        .Label("Max number of hits to remember")
        .Messages("Max number of hits to remember must be greater than 0", "");
    // The clear acts as soon as the button is pressed, not on leaving the page or on OK.
    connect(clear, &QPushButton::clicked, this,
            [this] { ClearHistoryFromPage(m_context.set, m_context.def); });
}
