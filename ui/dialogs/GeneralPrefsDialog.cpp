/*
 * Builds the General Preferences page on a copy of the settings: a network group and an
 * event-logging group, with each control bound by settings name through the form binder, which
 * loads, checks and stores them. Run wraps the page in a form dialog over the frame and supplies
 * the clear-log action. That action works on the frame's live event log, not on the copy.
 * OnInitDialog notes the starting connection limit so that OnOK can warn when a change to it needs
 * a restart.
 */
#include "ui/dialogs/GeneralPrefsDialog.h"

#include "platform/Prompts.h"
#include "search/core/EventLog.h"
#include "search/settings/GeneralSettings.h"
#include "ui/forms/FormSheet.h"
#include "ui/frame/MainFrame.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CGeneralPrefsDialog::CGeneralPrefsDialog(GeneralSettings& settings, std::function<void()> clearEventLog)
    : CFormPage(QStringLiteral("General Preferences"), "Setting Options \u00bb General"),
      m_settings(settings), m_clearEventLog(std::move(clearEventLog))
{
}

bool CGeneralPrefsDialog::Run(CMainFrame& frame, GeneralSettings& settings)
{
    // The log may be absent. The list is refreshed either way.
    auto clearEventLog = [&frame] {
        if (CEventLog* log = frame.EventLog())
            log->ClearLog();
        frame.RefreshEventLog(true);
    };
    // The form dialog's outcome is passed straight back: true only on OK.
    return RunFormDialog(new CGeneralPrefsDialog(settings, clearEventLog), &frame);
}

void CGeneralPrefsDialog::CreateControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* network = new QGroupBox(QStringLiteral("Network Preferences"), this);
    auto* grid = new QGridLayout(network);
    auto* connections = new QLineEdit(network);
    connections->setMaximumWidth(60);
    grid->addWidget(FieldLabel(QStringLiteral("Maximum number of network connections:"), connections), 0, 0, 1,
                    2);
    grid->addWidget(connections, 0, 2);
    // The start-up box needs no member, since only the binder reads it.
    auto* startAll = new QCheckBox(QStringLiteral("Start all AutoSearches when program starts"), network);
    grid->addWidget(startAll, 1, 0, 1, 4);
    m_retry = new QCheckBox(QStringLiteral("Retry AutoSearch on network error every"), network);
    m_retryPeriod = new QLineEdit(network);
    m_retryPeriod->setMaximumWidth(60);
    grid->addWidget(m_retry, 2, 0, 1, 2);
    grid->addWidget(m_retryPeriod, 2, 2);
    grid->addWidget(FieldLabel(QStringLiteral("minutes"), m_retryPeriod), 2, 3);
    grid->setColumnStretch(4, 1);
    layout->addWidget(network);

    auto* logging = new QGroupBox(QStringLiteral("Event Logging"), this);
    auto* logGrid = new QGridLayout(logging);
    auto* none = new QRadioButton(QStringLiteral("None"), logging);
    auto* errors = new QRadioButton(QStringLiteral("Log error events"), logging);
    auto* all = new QRadioButton(QStringLiteral("Log error and informational events"), logging);
    logGrid->addWidget(none, 0, 0, 1, 3);
    logGrid->addWidget(errors, 1, 0, 1, 3);
    logGrid->addWidget(all, 2, 0, 1, 3);
    auto* maxEvents = new QLineEdit(logging);
    maxEvents->setMaximumWidth(80);
    logGrid->addWidget(FieldLabel(QStringLiteral("Max events to keep in log:"), maxEvents), 3, 0);
    logGrid->addWidget(maxEvents, 3, 1);
    auto* clear = new QPushButton(QStringLiteral("Clear Event Log Now"), logging);
    clear->setObjectName(QStringLiteral("ClearEventLog"));
    logGrid->addWidget(clear, 4, 0, Qt::AlignLeft);
    logGrid->setColumnStretch(2, 1);
    layout->addWidget(logging);
    layout->addStretch(1);

    // The limits come from the settings' table; the texts name each field the way the user sees it.
    Binder().Use(GeneralSettingsValues(), m_settings);
    // The label and message name the field in refusals. The message's second text is left empty.
    Binder()
        .Bind(connections, "MaxConnections")
        .Label("Max connections")
        .Messages("Max connections must be greater than 0", "");
    Binder().Bind(startAll, "StartAllAuto");
    Binder().Bind(m_retry, "AutoSearchRetry");
    Binder()
        .Bind(m_retryPeriod, "AutoSearchRetryPeriod")
        .OnlyWhen(m_retry)
        .Label("AutoSearch retry period")
        .Messages("AutoSearch retry period must be greater than 5 minutes", "");
    // The values are not consecutive, and no radio stands for level 2.
    Binder().BindRadios("EventLevel", {{none, 0}, {errors, 1}, {all, 3}}, all);
    Binder().Bind(maxEvents, "MaxEvents").Label("Max events");

    // This covers only later toggles. OnInitDialog sets the starting state.
    connect(m_retry, &QAbstractButton::toggled, m_retryPeriod, &QWidget::setEnabled);
    connect(clear, &QAbstractButton::clicked, this, [this] {
        // Clearing happens at once on the live log, and a later Cancel does not bring the events
        // back.
        if (m_clearEventLog)
            m_clearEventLog();
    });
}

void CGeneralPrefsDialog::OnInitDialog()
{
    // Noted before any edit, from the copy the page writes on OK.
    m_notedConnections = m_settings.MaxConnections;
    // toggled fires only on a change, so the period's starting state is set here to match the
    // retry box as loaded.
    m_retryPeriod->setEnabled(m_retry->isChecked());
}

void CGeneralPrefsDialog::OnOK()
{
    // Shown once the whole page is accepted, so a later refusal cannot show it twice.
    if (m_settings.MaxConnections != m_notedConnections)
        qs::ShowPrompt("You must restart the application to apply the new maximum connections setting",
                       qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
}
