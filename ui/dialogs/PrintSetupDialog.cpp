/*
 * Edits a QPageLayout held by reference through paper, orientation and millimetre margin controls.
 * OnInitDialog fills the paper box from the fixed list, putting the current size first when it
 * matches none of them, and records the rounded margins shown. Chosen builds a new layout from the
 * controls, and ChosenMargins keeps the exact old margin wherever a field was left alone.
 * OnKillActive refuses margins that leave no width or height to print on. Only OnOK writes back,
 * so a cancel leaves the layout as it was.
 */
#include "ui/dialogs/PrintSetupDialog.h"

#include "ui/forms/FormSheet.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The papers offered, by the names people know them by; a layout on another paper (a printer's
// own) keeps it, under its own name, as the first row.
struct Paper
{
    QPageSize::PageSizeId id;
    const char* name;
};
const Paper kPapers[] = {
    {QPageSize::A3, "A3"},           {QPageSize::A4, "A4"},
    {QPageSize::A5, "A5"},           {QPageSize::B5, "B5"},
    {QPageSize::Letter, "Letter"},   {QPageSize::Legal, "Legal"},
    {QPageSize::Tabloid, "Tabloid"}, {QPageSize::Executive, "Executive"},
};

// Margins in whole millimetres; the room they leave on the page is checked on leaving.
constexpr int kMaxMarginMm = 200;

struct MarginField
{
    const char* label;
    const char* name;
};
const MarginField kMarginFields[] = {{"Le&ft:", "MarginLeft"},
                                     {"&Top:", "MarginTop"},
                                     {"&Right:", "MarginRight"},
                                     {"&Bottom:", "MarginBottom"}};

// `side` follows the Side enum (left, top, right, bottom), so this array, kMarginFields and
// m_margins all use the same index.
double MarginOf(const QMarginsF& m, int side)
{
    const double sides[] = {m.left(), m.top(), m.right(), m.bottom()};
    return sides[side];
}

} // namespace

CPrintSetupDialog::CPrintSetupDialog(QPageLayout& layout)
    : CFormPage(QStringLiteral("Print Setup")), m_layout(layout)
{
}

bool CPrintSetupDialog::Run(QWidget* parent, QPageLayout& layout)
{
    return RunFormDialog(new CPrintSetupDialog(layout), parent);
}

void CPrintSetupDialog::CreateControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* paper = new QGroupBox(QStringLiteral("Paper"), this);
    auto* paperGrid = new QGridLayout(paper);
    m_paper = new QComboBox(paper);
    m_paper->setObjectName(QStringLiteral("PaperSize"));
    paperGrid->addWidget(FieldLabel(QStringLiteral("&Size:"), m_paper), 0, 0);
    paperGrid->addWidget(m_paper, 0, 1);
    paperGrid->setColumnStretch(1, 1);
    layout->addWidget(paper);

    auto* orientation = new QGroupBox(QStringLiteral("Orientation"), this);
    auto* orientationLayout = new QVBoxLayout(orientation);
    m_portrait = new QRadioButton(QStringLiteral("P&ortrait"), orientation);
    m_portrait->setObjectName(QStringLiteral("Portrait"));
    m_landscape = new QRadioButton(QStringLiteral("L&andscape"), orientation);
    m_landscape->setObjectName(QStringLiteral("Landscape"));
    orientationLayout->addWidget(m_portrait);
    orientationLayout->addWidget(m_landscape);
    layout->addWidget(orientation);

    auto* margins = new QGroupBox(QStringLiteral("Margins (millimeters)"), this);
    auto* marginGrid = new QGridLayout(margins);
    for (int side = 0; side < kSides; ++side) {
        auto* field = new QSpinBox(margins);
        field->setObjectName(QString::fromLatin1(kMarginFields[side].name));
        field->setRange(0, kMaxMarginMm);
        m_margins[side] = field;
        // Left and right in the first row, top and bottom in the second.
        const int row = side % 2 == 0 ? 0 : 1;
        // Left and top take columns 0–1, right and bottom columns 2–3. For example, kBottom (3) is
        // odd, so row 1, and it is not below kRight, so column 2.
        const int column = side < kRight ? 0 : 2;
        marginGrid->addWidget(FieldLabel(QString::fromLatin1(kMarginFields[side].label), field), row, column);
        marginGrid->addWidget(field, row, column + 1);
    }
    // Column 4, past the last spin box, takes the spare width so the fields keep their size.
    marginGrid->setColumnStretch(4, 1);
    layout->addWidget(margins);
    layout->addStretch(1);
}

void CPrintSetupDialog::OnInitDialog()
{
    const QPageSize current = m_layout.pageSize();
    int chosen = -1;
    for (const Paper& paper : kPapers) {
        const QPageSize size(paper.id);
        // The match's row is the count of rows before it is added; if several papers matched, the
        // last one would win.
        if (size.isEquivalentTo(current))
            chosen = m_paper->count();
        m_sizes.push_back(size);
        m_paper->addItem(QString::fromLatin1(paper.name));
    }
    // A size equivalent to no listed paper becomes row 0 under its own name, so OK does not swap
    // it for another paper.
    if (chosen < 0) {
        m_sizes.insert(m_sizes.begin(), current);
        m_paper->insertItem(0, current.name());
        chosen = 0;
    }
    m_paper->setCurrentIndex(chosen);
    (m_layout.orientation() == QPageLayout::Landscape ? m_landscape : m_portrait)->setChecked(true);
    const QMarginsF margins = m_layout.margins(QPageLayout::Millimeter);
    for (int side = 0; side < kSides; ++side) {
        // The fields hold whole millimetres, so 25.4 mm shows as 25; setValue also clamps the
        // value to 0–200.
        m_margins[side]->setValue(static_cast<int>(std::lround(MarginOf(margins, side))));
        // Records the value the field actually shows, after rounding and clamping, so a later
        // comparison tells only whether the user moved it.
        m_loaded[side] = m_margins[side]->value();
    }
}

QMarginsF CPrintSetupDialog::ChosenMargins() const
{
    // A margin left as it was shown keeps its exact size: showing it rounded changes nothing.
    const QMarginsF was = m_layout.margins(QPageLayout::Millimeter);
    double mm[kSides];
    for (int side = 0; side < kSides; ++side)
        mm[side] =
            m_margins[side]->value() == m_loaded[side] ? MarginOf(was, side) : m_margins[side]->value();
    return QMarginsF(mm[kLeft], mm[kTop], mm[kRight], mm[kBottom]);
}

QPageLayout CPrintSetupDialog::Chosen() const
{
    const int paper = m_paper->currentIndex();
    // currentIndex is -1 only when no row is selected; row 0 is used then.
    return QPageLayout(m_sizes[paper < 0 ? 0 : paper],
                       m_landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait,
                       ChosenMargins(), QPageLayout::Millimeter);
}

bool CPrintSetupDialog::OnKillActive()
{
    // Checked before the layout is made: a layout would cut each margin to the page on its own.
    const QSizeF page = Chosen().fullRect(QPageLayout::Millimeter).size();
    // The full page rect already reflects orientation. On A4 portrait (210 mm wide), left 100 plus
    // right 110 reaches 210 and is refused, while 105 plus 104 passes.
    const QMarginsF m = ChosenMargins();
    const char* message = "The margins leave no room to print on the page.";
    if (m.left() + m.right() >= page.width())
        return Refuse(m_margins[kLeft], message);
    if (m.top() + m.bottom() >= page.height())
        return Refuse(m_margins[kTop], message);
    return true;
}

void CPrintSetupDialog::OnOK()
{
    // The only place the caller's layout changes.
    m_layout = Chosen();
}
