/*
 * Edits the simple query of a web search: keywords, the case and wildcard options and a focus
 * slider. CreateControls builds and wires the widgets, and OnInitDialog fills them from the shared
 * definition. RecountWords keeps the slider's range in step with the keyword count through
 * CFocusScale, on a 1500 ms timer and on demand. Leaving the page or pressing Test Search builds
 * the query into the definition. That build refuses empty keywords or a Boolean operator, and all
 * of it applies only while queryType is 0.
 */
#include "ui/sheets/AVNewsSearchSimpleQueryPage.h"

#include "search/web/AVNewsSearchDef.h"
#include "ui/forms/FormSheet.h"
#include "ui/sheets/QueryTestControl.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kCountIntervalMs = 1500;

// An indented label for the example lines under each field.
QLabel* Example(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setIndent(20);
    return label;
}

} // namespace

CAVNewsSearchSimpleQueryPage::CAVNewsSearchSimpleQueryPage(AVSheetContext& context, bool withHelp)
    : CFormPage(QStringLiteral("Simple Query"), withHelp ? "Creating a Simple Query" : ""), m_context(context)
{
}

CAVNewsSearchSimpleQueryPage::~CAVNewsSearchSimpleQueryPage() = default;

void CAVNewsSearchSimpleQueryPage::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* keywordsBox = new QGroupBox(tr("Search Keywords"), this);
    auto* column = new QVBoxLayout(keywordsBox);
    m_keywords = new QLineEdit(keywordsBox);
    m_keywords->setObjectName(QStringLiteral("SearchSimpleKeywords"));
    auto* prompt = new QLabel(tr("Match articles with these words or phrases:"), keywordsBox);
    prompt->setBuddy(m_keywords);
    column->addWidget(prompt);
    auto* importance = new QHBoxLayout;
    importance->addWidget(new QLabel(tr("Most Important"), keywordsBox));
    importance->addStretch(1);
    importance->addWidget(new QLabel(tr("Least Important"), keywordsBox));
    column->addLayout(importance);
    column->addWidget(m_keywords);
    column->addWidget(Example(tr("Example: Hunan restaurant \"San Francisco\""), keywordsBox));
    m_ignoreCase = new QCheckBox(tr("Ignore Case"), keywordsBox);
    m_ignoreCase->setObjectName(QStringLiteral("SearchSimpleIgnoreCase"));
    column->addWidget(m_ignoreCase);
    column->addWidget(Example(tr("Example: Windows matches windows, WINDOWS, WinDows..."), keywordsBox));
    m_wildcard = new QCheckBox(tr("Use Wildcards"), keywordsBox);
    m_wildcard->setObjectName(QStringLiteral("SearchSimpleWildcard"));
    column->addWidget(m_wildcard);
    column->addWidget(Example(tr("Example: wind matches wind, winds, window, winding..."), keywordsBox));
    layout->addWidget(keywordsBox);

    m_focusBox = new QGroupBox(tr("Search Focus"), this);
    m_focusBox->setObjectName(QStringLiteral("SearchFocus"));
    auto* focusRow = new QHBoxLayout(m_focusBox);
    m_wide = new QLabel(tr("Wide"), m_focusBox);
    m_slider = new QSlider(Qt::Horizontal, m_focusBox);
    m_slider->setObjectName(QStringLiteral("SearchSimpleFocusLevel"));
    m_slider->setAccessibleName(m_focusBox->title());
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(1);
    m_slider->setPageStep(1);
    m_narrow = new QLabel(tr("Narrow"), m_focusBox);
    focusRow->addWidget(m_wide);
    focusRow->addWidget(m_slider, 1);
    focusRow->addWidget(m_narrow);
    layout->addWidget(m_focusBox);

    auto* buttons = new QHBoxLayout;
    // The test control puts its buttons into the row before the stretch, so they sit at its left.
    m_testControl = std::make_unique<CQueryTestControl>(this, buttons, m_context.viewer);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    // The two options take effect in the definition at once.
    connect(m_ignoreCase, &QCheckBox::clicked, this,
            [this](bool on) { m_context.def.ignoreCase = on ? 1 : 0; });
    connect(m_wildcard, &QCheckBox::clicked, this, [this](bool on) { m_context.def.wildcard = on ? 1 : 0; });
    connect(m_keywords, &QLineEdit::editingFinished, this, &CAVNewsSearchSimpleQueryPage::RecountWords);
    // A drag moves nothing else until it ends; any other move of the user's becomes the reference.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_scale.BeginDrag(); });
    connect(m_slider, &QSlider::sliderReleased, this,
            [this] { m_scale.EndDrag(m_slider->value(), m_slider->maximum()); });
    // m_placing marks the page's own setRange and setValue in RecountWords, so only the user's
    // moves reach the scale; during a drag the value waits for sliderReleased.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        if (!m_placing && !m_scale.Dragging())
            m_scale.UserMoved(value, m_slider->maximum());
    });
    connect(m_testControl->TestButton(), &QPushButton::clicked, this,
            &CAVNewsSearchSimpleQueryPage::OnTestSearch);

    // Started in OnInitDialog, once the field holds the stored keywords.
    m_countTimer = new QTimer(this);
    m_countTimer->setInterval(kCountIntervalMs);
    connect(m_countTimer, &QTimer::timeout, this, &CAVNewsSearchSimpleQueryPage::RecountWords);
}

void CAVNewsSearchSimpleQueryPage::OnInitDialog()
{
    m_keywords->setText(QString::fromStdString(m_context.def.keywords));
    // Counting right after the text is set sizes the slider for the stored keywords before the
    // user sees the page.
    RecountWords();
    m_countTimer->start();
    m_ignoreCase->setChecked(m_context.def.ignoreCase != 0);
    m_wildcard->setChecked(m_context.def.wildcard != 0);
    EnableQueryControls();
}

void CAVNewsSearchSimpleQueryPage::RecountWords()
{
    // Public, so it can be called before CreateControls has made the slider; then there is nothing
    // to place.
    if (!m_slider)
        return;
    const size_t words = KeywordEntries(m_keywords->text().toStdString()).size();
    // Recount gets the count, the current position and the stored focusLevel; it gives no
    // placement while the thumb is dragged, so a drag is never pulled from under the user.
    const std::optional<CFocusScale::Placement> placed =
        m_scale.Recount(words, m_slider->value(), m_context.def.focusLevel);
    if (!placed)
        return; // the thumb is being dragged
    m_words = words;
    // Range before value, since setValue clamps to the range; m_placing keeps both moves from
    // counting as the user's.
    m_placing = true;
    m_slider->setRange(1, placed->maximum);
    m_slider->setValue(placed->position);
    m_placing = false;
    // The focus only matters with two or more keywords: with one keyword, or an advanced query,
    // the slider, its box and both labels are disabled.
    const bool focusEnabled = IsSimple() && m_words >= 2;
    for (QWidget* w : {static_cast<QWidget*>(m_focusBox), static_cast<QWidget*>(m_slider),
                       static_cast<QWidget*>(m_wide), static_cast<QWidget*>(m_narrow)})
        w->setEnabled(focusEnabled);
}

void CAVNewsSearchSimpleQueryPage::EnableQueryControls()
{
    const bool simple = IsSimple();
    m_keywords->setEnabled(simple);
    m_ignoreCase->setEnabled(simple);
    m_wildcard->setEnabled(simple);
    m_testControl->EnableButtons(simple);
    RecountWords();
}

void CAVNewsSearchSimpleQueryPage::OnSetActive()
{
    EnableQueryControls();
    // Only in the wizard host does the page set Back and Next; in the property sheet it leaves the
    // buttons alone.
    if (qobject_cast<CWizardHost*>(Sheet()))
        SetWizardButtons(kWizardBack | kWizardNext);
}

bool CAVNewsSearchSimpleQueryPage::BuildSimpleQuery()
{
    if (!IsSimple())
        return false;
    const std::string keywords = m_keywords->text().toStdString();
    // Empty keywords are refused before any recount; Refuse shows its message on the field and
    // returns false.
    if (KeywordsAreEmpty(keywords))
        return Refuse(m_keywords, kNoKeywordsText);
    // Recounting first makes the slider match the current text, for example words typed since the
    // last timer tick.
    RecountWords();
    switch (::BuildSimpleQuery(m_context.def, keywords, m_slider->value())) {
    case SimpleQueryResult::Built:
        return true;
    case SimpleQueryResult::NoKeywords:
        return Refuse(m_keywords, kNoKeywordsText);
    case SimpleQueryResult::BooleanOperator:
        return Refuse(m_keywords, kBooleanOperatorText);
    }
    return false;
}

bool CAVNewsSearchSimpleQueryPage::OnKillActive()
{
    // An advanced query leaves the page without building or checking anything.
    if (IsSimple()) {
        // The check states are written again so the query is built from what the boxes show now.
        m_context.def.ignoreCase = m_ignoreCase->isChecked() ? 1 : 0;
        m_context.def.wildcard = m_wildcard->isChecked() ? 1 : 0;
        if (!BuildSimpleQuery())
            return false;
        // A running test is stopped only after the query was built; a refusal keeps the user on
        // the page with the test still going.
        m_testControl->Abort();
    }
    return CFormPage::OnKillActive();
}

void CAVNewsSearchSimpleQueryPage::OnTestSearch()
{
    // A second test is refused while one runs; otherwise the query is built first, and the test
    // starts only if that succeeded.
    if (!m_testControl->RefuseWhileRunning() && BuildSimpleQuery())
        m_testControl->Start(m_context.def, m_context.def.ranking);
}
