#pragma once
// Test Search and Stop Test of a query page: one request at a time, sent to the search server
// with the page's query (search/web/TestSearch.h). While it runs Test Search is disabled, Stop
// Test enabled and the page shows a busy cursor; its end is reported once, on the UI thread.
//
// The control is the request's receiver: when the control goes (with its page) a running request
// is aborted and its worker joined, and a report posted meanwhile is dropped with it, so nothing
// reaches a page that is gone. UI thread only.

#include "search/net/InternetRequest.h"
#include "ui/sheets/AVNewsSearchSheets.h"

#include <QObject>
#include <QPointer>

class QBoxLayout;
class QPushButton;
class QWidget;

class CQueryTestControl : public QObject
{
    Q_OBJECT
public:
    // Adds the "Test Search" and "Stop Test" buttons of `page` to `row`; Stop Test aborts.
    CQueryTestControl(QWidget* page, QBoxLayout* row, TestPageViewerSource viewer);
    ~CQueryTestControl() override;

    QPushButton* TestButton() const;
    bool IsRunning() const { return m_running; }
    // "Test already in progress..." when a test runs (true), else false.
    bool RefuseWhileRunning();
    // Sends the definition's query with `ranking`; "Test already in progress..." while one runs.
    void Start(const CAVNewsSearchDef& def, const std::string& ranking);
    // Stop Test, and leaving the page: the request is aborted and then reports a failure.
    void Abort();
    // Both buttons as no test runs, Test Search enabled when `queryEnabled`.
    void EnableButtons(bool queryEnabled);

private:
    void OnDone(int lParam);

    CInternetRequest m_request;
    QPointer<QWidget> m_page;
    QPointer<QPushButton> m_test, m_stop;
    TestPageViewerSource m_viewer;
    bool m_running = false;
};
