#include "ui/frame/TrowlStatusBar.h"

#include <QLabel>

CTrowlStatusBar::CTrowlStatusBar(QWidget* parent) : QStatusBar(parent)
{
    m_pane = new QLabel(this);
    m_pane->setTextFormat(Qt::PlainText);
    addWidget(m_pane, 1);
    // A fly-by prompt ends with an empty message: the pane returns to the stored text.
    connect(this, &QStatusBar::messageChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            m_pane->setText(m_stored);
    });
}

void CTrowlStatusBar::SetStatusText(const QString& text)
{
    m_stored = text;
    clearMessage();
    m_pane->setText(m_stored);
}

QString CTrowlStatusBar::PaneText() const
{
    QString message = currentMessage();
    return message.isEmpty() ? m_pane->text() : message;
}

void CTrowlStatusBar::OnSetText(const QString& text)
{
    if (text.compare(QLatin1String("Ready"), Qt::CaseInsensitive) == 0 || text.isEmpty()) {
        clearMessage();
        m_pane->setText(m_stored);
        return;
    }
    showMessage(text);
}
