#pragma once
// The modeless Find dialog shared by the article pane and the hit list: a text, match case, a
// direction, and a Find Next button that hands the three to its owner.

#include <QDialog>
#include <functional>

class QLineEdit;
class QCheckBox;
class QRadioButton;
class QPushButton;

class CFindDialog : public QDialog
{
    Q_OBJECT
public:
    using FindNext = std::function<void(const QString& text, bool forward, bool matchCase)>;
    CFindDialog(QWidget* parent, FindNext onFindNext);

    void Preset(const QString& text, bool forward, bool matchCase);
    QLineEdit* TextField() const { return m_text; }
    QPushButton* FindNextButton() const { return m_next; }

private:
    FindNext m_onFindNext;
    QLineEdit* m_text;
    QCheckBox* m_matchCase;
    QRadioButton* m_up;
    QRadioButton* m_down;
    QPushButton* m_next;
};
