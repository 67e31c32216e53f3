#pragma once
// What the mail reply dialog and the news posting dialog share: a first address field (To or
// Newsgroups), CC and Subject, the body (first in the tab order; its caret goes to the start
// whenever it gets the focus), the send button in the place of OK, Cancel and Help. No button is
// the default, so Enter never closes the dialog and loses the text. The single-line fields never
// hold CR or LF, also when they are filled from a fetched article.
//
// Sending runs on a worker (CExchangeWorker): meanwhile the dialog shows that it is busy and only
// Cancel works, which closes it and ends the exchange. A failure keeps the dialog open with its
// text for another try; success closes it.
//
// The page runs in a CFormDialog of its own (Run of each dialog). UI thread only.

#include "search/mail/ReplyExchange.h"
#include "ui/forms/FormPage.h"

#include <functional>
#include <memory>
#include <string>

class CExchangeWorker;
class CMainFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CReplyEditorPage : public CFormPage
{
    Q_OBJECT
public:
    ~CReplyEditorPage() override;

    // True while the exchange runs.
    bool IsBusy() const;

    // What tells the two dialogs apart.
    struct Form
    {
        QString caption;
        QString firstLabel;    // "To:", "Newsgroups:"
        const char* firstName; // the first field's object name
        QString sendText;      // "Send", "Post"
        const char* sendName;  // the send button's object name
        std::string helpTopic;
    };

protected:
    // `frame` (may be null) gives the body's font and the settings the page reads.
    CReplyEditorPage(const Form& form, bool wrap, int wrapWidth, CMainFrame* frame);

    // Fills the fields from the record (OnInitDialog).
    virtual void FillFields() = 0;
    // The send button: checks the fields, writes them to the record and starts the exchange with
    // StartExchange. False keeps the dialog open (always, while the exchange runs).
    virtual bool OnSend() = 0;

    // A field's text without CR and LF; and setting it so.
    static std::string FieldText(const QLineEdit* field);
    static void SetFieldText(QLineEdit* field, const std::string& text);
    // The body as it is sent: wrapped when the dialog wraps, with CR LF line ends.
    std::string BodyText() const;
    void SetBody(const std::string& text);

    // Shows the dialog busy and runs `work` on the worker; `done` then runs here with the outcome
    // (not when the dialog closed meanwhile).
    void StartExchange(std::function<ExchangeOutcome(CExchangeAbort&)> work,
                       std::function<void(const ExchangeOutcome&)> done);
    // A failed exchange: its box (logged already); the dialog stays open.
    void ShowFailure(const std::string& text);
    // Boxes that come before the dialog closes, then the dialog ends with OK.
    void Finish(const std::vector<std::string>& messages);

    CMainFrame* Frame() const { return m_frame; }

    QLineEdit* m_first = nullptr;
    QLineEdit* m_cc = nullptr;
    QLineEdit* m_subject = nullptr;
    QPlainTextEdit* m_body = nullptr;

private:
    void CreateControls() override;
    void OnInitDialog() override;
    bool OnKillActive() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void SetBusy(bool busy);
    QPushButton* SendButton() const;

    Form m_form;
    bool m_wrap;
    int m_wrapWidth;
    CMainFrame* m_frame;
    // Last: destroyed first, so that a running exchange ends before the page's fields go.
    std::unique_ptr<CExchangeWorker> m_worker;
};
