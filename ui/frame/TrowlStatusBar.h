#pragma once
// The main frame's status bar. It keeps one stored status text (a search's status or "Getting
// Article...") and shows it in the message pane wherever the idle text "Ready" would appear, so the
// text comes back after menus and tool tips have used the pane. A text longer than the pane is
// cut with an ellipsis and shown whole in the pane's tooltip: it never widens the window. Beside
// it, the CAPS, NUM and SCRL panes show the keyboard's lock indicators; they stay blank where no
// indicator state can be read.

#include <QStatusBar>
#include <QStringList>

class CLockIndicators;
class CStatusTextPane;
class QLabel;

class CTrowlStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit CTrowlStatusBar(QWidget* parent = nullptr);

    void SetStatusText(const QString& text);
    QString StoredText() const { return m_stored; }
    // What the message pane shows now (a stored text without its padding blanks).
    QString PaneText() const;

    // A text for the message pane: "Ready" in any letter case shows the stored text instead.
    void OnSetText(const QString& text);

    // What the three indicator panes show now, in the order CAPS, NUM, SCRL ("" while off).
    QStringList IndicatorTexts() const;

private:
    void ShowIndicators();

    QString m_stored;
    CStatusTextPane* m_pane;
    QLabel* m_indicators[3] = {};
    CLockIndicators* m_locks;
};
