/*
 * Builds the Search Filters page from the kFilters table. For each row it makes a group box
 * holding a check box, two radio choices, trailing words, a word field and an indented example,
 * all bound to the web search's stored values. Each row's check box enables or disables its
 * choices and word field through a lambda made for that row. The page adds no checks of its own
 * when it is left.
 */
#include "ui/sheets/AVNewsSearchFiltersPage.h"

#include "search/web/AVNewsSearchDef.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// One filter as the page shows it.
struct FilterRow
{
    const char* box;     // group box title
    const char* check;   // the enabling check box
    const char* first;   // the choice stored as 1
    const char* second;  // the choice stored as 0
    const char* after;   // the words after the choices
    const char* example; // below the words
    const char* enable;  // stored value names
    const char* choice;
    const char* words;
};

// There are four rows, shown top to bottom in this order. For the newsgroup row, include stores 1
// and exclude 0; for the other three, ANY stores 1 and ALL 0.
const FilterRow kFilters[] = {
    {"Newsgroup Filter", "Newsgroups to", "include", "exclude",
     "in search:", "Example: rec.music* forsale* alt.test alt.binaries*", "SearchFilterNewsgroupsEnable",
     "SearchFilterNewsgroupsInclude", "SearchFilterNewsgroups"},
    {"Keyword Filter", "Do NOT match articles with", "ANY", "ALL",
     "of these words anywhere:", "Example: \"for sale\" macintosh japan*", "SearchFilterKeywordsEnable",
     "SearchFilterKeywordsAny", "SearchFilterKeywords"},
    {"Subject Filter", "Do NOT match articles with ", "ANY", "ALL",
     "of these words in Subject:", "Example: \"$$$ Get Rich\" sweepstake* lottery",
     "SearchFilterSubjectEnable", "SearchFilterSubjectAny", "SearchFilterSubject"},
    {"From Filter", "Do NOT match articles with ", "ANY", "ALL",
     "of these words in From:", "Example: spammer@example.com bulkmail.example \"Free Offer*\"",
     "SearchFilterFromEnable", "SearchFilterFromAny", "SearchFilterFrom"},
};

} // namespace

CAVNewsSearchFiltersPage::CAVNewsSearchFiltersPage(AVSheetContext& context, bool withHelp)
    : CFormPage(QStringLiteral("Search Filters"), withHelp ? "Using the Search Filters" : ""),
      m_context(context)
{
}

void CAVNewsSearchFiltersPage::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    Binder().Use(AVSearchValues(), m_context.def);
    for (const FilterRow& f : kFilters) {
        auto* box = new QGroupBox(tr(f.box), this);
        auto* column = new QVBoxLayout(box);
        auto* row = new QHBoxLayout;
        auto* check = new QCheckBox(tr(f.check), box);
        // Both radios have the group box as parent, so Qt's auto-exclusivity makes each row's pair
        // its own choice.
        auto* first = new QRadioButton(tr(f.first), box);
        auto* second = new QRadioButton(tr(f.second), box);
        row->addWidget(check);
        row->addWidget(first);
        row->addWidget(second);
        row->addWidget(new QLabel(tr(f.after), box));
        row->addStretch(1);
        column->addLayout(row);
        auto* words = new QLineEdit(box);
        words->setAccessibleName(box->title()); // the one field its group's title names
        column->addWidget(words);
        auto* example = new QLabel(tr(f.example), box);
        example->setIndent(20);
        column->addWidget(example);
        layout->addWidget(box);

        Binder().Bind(check, f.enable);
        // A stored flag other than 0 or 1 is true: it chooses the first.
        Binder().BindRadios(f.choice, {{first, 1}, {second, 0}}, first);
        Binder().Bind(words, f.words);
        // The lambda captures the row's widget pointers by value, so each connection drives that
        // row's own widgets after the loop moves on.
        auto enable = [=](bool on) {
            for (QWidget* w :
                 {static_cast<QWidget*>(first), static_cast<QWidget*>(second), static_cast<QWidget*>(words)})
                w->setEnabled(on);
        };
        connect(check, &QCheckBox::toggled, this, enable);
        // Each row starts with its choices and words disabled; only a toggled signal from its
        // check box changes that.
        enable(false);
    }
    layout->addStretch(1);
}
