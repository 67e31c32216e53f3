/*
 * Builds the AutoSearch page from two group boxes, binds its controls to the definition's shared
 * values, and keeps their enabled state in step with three check boxes. OnInitDialog reads the
 * list-hits bit and whether mail can be sent, and switches the mail report off when it cannot.
 * OnKillActive checks the interval against its unit and requires an address when mail is on. It
 * then lets the binder store the rest and finally sets the notification flags.
 */
#include "ui/sheets/AVNewsSearchAutoPage.h"

#include "search/core/CoreServices.h"
#include "search/sets/SearchPageRules.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr uint32_t kListHits = 2; // the MailNotification bit that lists the hits in the mail

QLineEdit* NumberField(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    // The maximum width fits ten zero digits in the field's font, plus 12 pixels for the frame and
    // margins.
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 12);
    return edit;
}

} // namespace

CAVNewsSearchAutoPage::CAVNewsSearchAutoPage(CSearchDefinition& def, bool withHelp)
    : CFormPage(QStringLiteral("AutoSearch"), withHelp ? "Enabling AutoSearch" : ""), m_def(def)
{
}

void CAVNewsSearchAutoPage::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    AddIntroduction(layout);

    auto* schedule = new QGroupBox(tr("Search Schedule"), this);
    auto* scheduleRow = new QHBoxLayout(schedule);
    m_autoSearch = new QCheckBox(tr("Enable AutoSearch:"), schedule);
    m_every = new QLabel(tr("Search Every"), schedule);
    m_interval = NumberField(schedule);
    m_every->setBuddy(m_interval);
    scheduleRow->addWidget(m_autoSearch);
    scheduleRow->addWidget(m_every);
    scheduleRow->addWidget(m_interval);
    // Indexes 0, 1 and 2 are minutes, hours and days; the binding below stores the same numbers.
    const QString unitNames[] = {tr("Minutes"), tr("Hours"), tr("Days")};
    for (int unit = 0; unit < 3; ++unit) {
        m_units[unit] = new QRadioButton(unitNames[unit], schedule);
        scheduleRow->addWidget(m_units[unit]);
    }
    scheduleRow->addStretch(1);
    layout->addWidget(schedule);
    AddMailIntroduction(layout);

    auto* output = new QGroupBox(tr("Search Output"), this);
    auto* grid = new QGridLayout(output);
    m_mail = new QCheckBox(tr("Send new search hit notification by email"), output);
    grid->addWidget(m_mail, 0, 0, 1, 4);
    m_sendTo = new QLabel(tr("Send To:"), output);
    m_address = new QLineEdit(output);
    m_sendTo->setBuddy(m_address);
    grid->addWidget(m_sendTo, 1, 0);
    grid->addWidget(m_address, 1, 1, 1, 3);
    grid->addWidget(new QLabel(tr("Separate multiple recipients with a semicolon (;)"), output), 2, 1, 1, 3);
    m_includeUpto = new QCheckBox(tr("Include upto"), output);
    m_includeUpto->setObjectName(QStringLiteral("IncludeUpto"));
    m_mailCount = NumberField(output);
    grid->addWidget(m_includeUpto, 3, 0);
    grid->addWidget(m_mailCount, 3, 1);
    grid->addWidget(FieldLabel(tr("new hits in the email message body"), m_mailCount), 3, 2);
    grid->setColumnStretch(3, 1);
    layout->addWidget(output);
    layout->addStretch(1);

    Binder().Use(SharedSearchValues(), m_def);
    Binder().Bind(m_autoSearch, "AutoSearch");
    // Checked by the unit's limits in OnKillActive, before the binder's own range could speak.
    Binder().Bind(m_interval, "SearchInterval").OnlyWhen(m_autoSearch);
    // A unit no button has shows Hours, and is stored as Hours.
    Binder()
        .BindRadios("SearchIntUnits", {{m_units[0], 0}, {m_units[1], 1}, {m_units[2], 2}}, m_units[1])
        .OnlyWhen(m_autoSearch);
    Binder().Bind(m_mail, "SearchOutputMail");
    Binder().Bind(m_address, "SearchMailAddr").OnlyWhen(m_mail);
    Binder()
        .Bind(m_mailCount, "MailMaxHits")
        .OnlyWhen([this] { return m_mail->isChecked() && m_includeUpto->isChecked(); })
        .Label("The number of hits in the email");

    // Any of the three toggles reruns EnableControls, which works out every dependent control from
    // all three at once.
    for (QCheckBox* box : {m_autoSearch, m_mail, m_includeUpto})
        connect(box, &QCheckBox::toggled, this, &CAVNewsSearchAutoPage::EnableControls);
}

void CAVNewsSearchAutoPage::OnInitDialog()
{
    // Only the kListHits bit of mailNotification sets this box, which has no binding of its own.
    m_includeUpto->setChecked((m_def.mailNotification & kListHits) != 0);
    ICoreServices* services = CoreServices();
    m_canSendMail = services && services->CanSendMail();
    if (!m_canSendMail) {
        // Mail that cannot leave is not offered: accepting the sheet switches the report off.
        m_mail->setChecked(false);
        m_mail->setEnabled(false);
    }
    EnableControls();
}

void CAVNewsSearchAutoPage::EnableControls()
{
    const bool schedule = m_autoSearch->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_every), static_cast<QWidget*>(m_interval)})
        w->setEnabled(schedule);
    for (QRadioButton* unit : m_units)
        unit->setEnabled(schedule);
    // A checked mail box is not enough: when mail cannot be sent, the address, Include upto and
    // count stay disabled.
    const bool mail = m_canSendMail && m_mail->isChecked();
    m_sendTo->setEnabled(mail);
    m_address->setEnabled(mail);
    m_includeUpto->setEnabled(mail);
    // The count needs both mail and Include upto. For example, with mail on and Include upto off,
    // only Send To, the address and the Include upto box are enabled.
    m_mailCount->setEnabled(mail && m_includeUpto->isChecked());
}

int CAVNewsSearchAutoPage::CheckedUnit() const
{
    for (int unit = 0; unit < 3; ++unit)
        if (m_units[unit]->isChecked())
            return unit;
    // With no radio checked, Hours is the fallback, matching the button the binding uses by
    // default.
    return kIntervalHours;
}

bool CAVNewsSearchAutoPage::OnKillActive()
{
    if (m_autoSearch->isChecked()) {
        // The typed number is read through its binding before the binder's own check runs, so the
        // limits of the checked unit speak first.
        const int64_t interval = Binder().Binding("SearchInterval")->NumberInField();
        if (const std::string refusal = IntervalRefusal(interval, CheckedUnit()); !refusal.empty())
            return Refuse(m_interval, refusal);
    }
    if (m_mail->isChecked() && m_address->text().isEmpty())
        return Refuse(m_address, "You must provide an email address for search output");
    // The binder stores the bound values only after both page checks pass; its own refusal also
    // keeps the page open.
    if (!CFormPage::OnKillActive())
        return false;
    // mailNotification becomes 1 for a plain mail report, or 3 with the kListHits bit added. With
    // mail off, the old flags stay as they were.
    if (m_mail->isChecked())
        m_def.mailNotification = m_includeUpto->isChecked() ? 3 : 1;
    return true;
}
