#pragma once
// Help > Feedback/Problem Reporting: sends a feedback mail or a problem report to the feedback
// address, or saves the diagnostics to a file. The sending and saving themselves live below the
// window (search/diagnostics/Feedback.h); this dialog reads its two check boxes when a button is
// pressed and keeps no state of its own.

#include "search/diagnostics/Feedback.h"

#include <QDialog>

class CMailDispatcher;
class CMainFrame;
class QCheckBox;
class QPushButton;

class CFeedbackDialog : public QDialog
{
    Q_OBJECT
public:
    // `mailReady`: whether the road the settings choose for the user's mail can be taken; the
    // send buttons are enabled only then.
    CFeedbackDialog(CMailDispatcher& dispatcher, CFeedbackContext context, bool mailReady,
                    QWidget* parent = nullptr);

    void OnSendFeedback();
    void OnSendProblemReport();
    void OnSaveDiagnostics();

private:
    CMailDispatcher& m_dispatcher;
    CFeedbackContext m_context;
    QCheckBox* m_includeEventLog = nullptr;
    QCheckBox* m_includeSettings = nullptr;
};

// Shows the feedback dialog over the frame, modally, with the frame's settings, event log and
// mail dispatch.
void ShowFeedbackDialog(CMainFrame& frame);
