#include "ui/frame/TrowlStatusBar.h"

#include "ui/frame/LockIndicators.h"

#include <QLabel>

namespace {

const char* const kIndicatorTexts[] = {"CAPS", "NUM", "SCRL"};

} // namespace

// The message pane. It asks for no width of its own: a label's minimum is its whole text, and a
// long status text would widen the window (whose width is saved for the next start).
class CStatusTextPane : public QLabel
{
public:
    explicit CStatusTextPane(QWidget* parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("MessagePane"));
        setTextFormat(Qt::PlainText);
    }
    // Shown without the blanks that pad a stored text (a hit count is "%-20d"): they would
    // cut a text that fits and be read out by a screen reader.
    void SetFullText(const QString& text)
    {
        m_full = text.trimmed();
        ShowFitting();
    }
    const QString& FullText() const { return m_full; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        ShowFitting();
    }

private:
    void ShowFitting()
    {
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width());
        setText(shown);
        setToolTip(shown == m_full ? QString() : m_full);
    }

    QString m_full;
};

CTrowlStatusBar::CTrowlStatusBar(QWidget* parent) : QStatusBar(parent)
{
    m_pane = new CStatusTextPane(this);
    addWidget(m_pane, 1);
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        // Each pane keeps the width of its text, lit or not, so that the others do not move.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QLatin1String(kIndicatorTexts[i])) +
                               label->fontMetrics().averageCharWidth() * 2);
        addPermanentWidget(label);
        m_indicators[i] = label;
    }
    m_locks = new CLockIndicators(this);
    connect(m_locks, &CLockIndicators::Changed, this, &CTrowlStatusBar::ShowIndicators);
    ShowIndicators();
    // A fly-by prompt ends with an empty message: the pane returns to the stored text.
    connect(this, &QStatusBar::messageChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            m_pane->SetFullText(m_stored);
    });
}

void CTrowlStatusBar::SetStatusText(const QString& text)
{
    m_stored = text;
    clearMessage();
    m_pane->SetFullText(m_stored);
}

QString CTrowlStatusBar::PaneText() const
{
    QString message = currentMessage();
    return message.isEmpty() ? m_pane->FullText() : message;
}

void CTrowlStatusBar::OnSetText(const QString& text)
{
    if (text.compare(QLatin1String("Ready"), Qt::CaseInsensitive) == 0 || text.isEmpty()) {
        clearMessage();
        m_pane->SetFullText(m_stored);
        return;
    }
    showMessage(text);
}

QStringList CTrowlStatusBar::IndicatorTexts() const
{
    QStringList texts;
    for (const QLabel* label : m_indicators)
        texts << label->text();
    return texts;
}

void CTrowlStatusBar::ShowIndicators()
{
    const CLockIndicators::State state = m_locks->Current();
    const bool on[] = {state.caps, state.num, state.scroll};
    for (int i = 0; i < 3; ++i)
        m_indicators[i]->setText(on[i] ? QLatin1String(kIndicatorTexts[i]) : QString());
}
