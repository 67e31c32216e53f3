/*
 * Runs one test query at a time for a query page and keeps its two buttons and cursor in step with
 * it. Start sends the request and marks the control busy. Abort closes the session, after which
 * the request still reports. OnDone, the request's notify callback, clears the busy state, reads
 * the error or the reply, frees the response and passes the result to ReportTestSearch.
 */
#include "ui/sheets/QueryTestControl.h"

#include "platform/Prompts.h"
#include "search/core/CoreServices.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QWidget>

#include <ctime>

CQueryTestControl::CQueryTestControl(QWidget* page, QBoxLayout* row, TestPageViewerSource viewer)
    : m_page(page), m_viewer(std::move(viewer))
{
    m_test = new QPushButton(tr("Test Search"), page);
    m_test->setObjectName(QStringLiteral("TestSearch"));
    m_stop = new QPushButton(tr("Stop Test"), page);
    m_stop->setObjectName(QStringLiteral("StopTest"));
    m_stop->setEnabled(false);
    row->addWidget(m_test);
    row->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, this, &CQueryTestControl::Abort);

    m_request.SetServices(CoreServices());
    // OnDone treats a nonzero lParam as failure.
    m_request.SetNotifyWindow(this, [this](int lParam) { OnDone(lParam); });
    m_request.SetProxyHintHandler([](const std::string& text) {
        qs::ShowPrompt(text, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
    });
}

// m_request's destructor aborts a running request and joins its worker before the control goes.
CQueryTestControl::~CQueryTestControl() = default;

QPushButton* CQueryTestControl::TestButton() const
{
    return m_test;
}

bool CQueryTestControl::RefuseWhileRunning()
{
    if (m_running)
        qs::ShowPrompt(kTestAlreadyRunningText);
    return m_running;
}

void CQueryTestControl::Start(const CAVNewsSearchDef& def, const std::string& ranking)
{
    if (RefuseWhileRunning())
        return;
    // m_running is set before the send, so a second Start is refused by RefuseWhileRunning.
    m_running = true;
    SendTestQuery(m_request, def, ranking, std::time(nullptr));
    if (m_test)
        m_test->setEnabled(false);
    if (m_stop)
        m_stop->setEnabled(true);
    if (m_page)
        m_page->setCursor(Qt::BusyCursor);
}

void CQueryTestControl::Abort()
{
    if (!m_running)
        return;
    if (m_stop)
        m_stop->setEnabled(false);
    // m_running and the cursor stay as they are; OnDone restores them when the aborted request
    // reports.
    m_request.CloseSession();
}

void CQueryTestControl::EnableButtons(bool queryEnabled)
{
    // Test Search stays disabled while a test runs, whatever queryEnabled says.
    if (m_test)
        m_test->setEnabled(queryEnabled && !m_running);
    if (m_stop)
        m_stop->setEnabled(m_running);
}

void CQueryTestControl::OnDone(int lParam)
{
    m_running = false;
    if (m_test)
        m_test->setEnabled(true);
    if (m_stop)
        m_stop->setEnabled(false);
    if (m_page)
        m_page->unsetCursor();
    const bool failed = lParam != 0;
    // Only one of the error and the reply is read, according to the outcome, and the response is
    // freed before reporting.
    const std::string error = failed ? m_request.GetErrorText() : std::string();
    const std::string reply = failed ? std::string() : m_request.GetResponse();
    m_request.FreeResponse();
    // Without a viewer source, a default TestPageViewer is passed.
    ReportTestSearch(failed, error, reply, m_viewer ? m_viewer() : TestPageViewer{});
}
