/*
 * Lays out the Find dialog on a three-column grid: the text with its label, match case beside the
 * direction group, and a vertical button box down the right. Find Next only hands the text, the
 * direction (Down checked means forward) and match case to the owner's callback; the dialog
 * searches nothing itself and stays open. Preset fills the fields in from the owner's last search.
 */
#include "ui/dialogs/FindDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

CFindDialog::CFindDialog(QWidget* parent, FindNext onFindNext)
    : QDialog(parent), m_onFindNext(std::move(onFindNext))
{
    setWindowTitle(tr("Find"));
    auto* grid = new QGridLayout(this);
    m_text = new QLineEdit(this);
    auto* what = new QLabel(tr("Fi&nd what:"), this);
    what->setBuddy(m_text); // Alt+N goes to the text, and the label shows no "&"
    grid->addWidget(what, 0, 0);
    grid->addWidget(m_text, 0, 1);
    m_matchCase = new QCheckBox(tr("Match &case"), this);
    grid->addWidget(m_matchCase, 1, 0);
    auto* direction = new QGroupBox(tr("Direction"), this);
    auto* dirLayout = new QHBoxLayout(direction);
    m_up = new QRadioButton(tr("&Up"), direction);
    m_down = new QRadioButton(tr("&Down"), direction);
    // A fresh dialog searches forward.
    m_down->setChecked(true);
    dirLayout->addWidget(m_up);
    dirLayout->addWidget(m_down);
    grid->addWidget(direction, 1, 1);
    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    m_next = buttons->addButton(tr("&Find Next"), QDialogButtonBox::ActionRole);
    m_next->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    grid->addWidget(buttons, 0, 2, 2, 1);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_next, &QPushButton::clicked, this, [this] {
        // This repeats the button's enabled rule and also skips the call when the owner gave no
        // callback.
        if (!m_text->text().isEmpty() && m_onFindNext)
            m_onFindNext(m_text->text(), m_down->isChecked(), m_matchCase->isChecked());
    });
    connect(m_text, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_next->setEnabled(!t.isEmpty()); });
    // textChanged does not fire for the initial empty text, so the button is disabled by hand. A
    // later Preset with non-empty text enables it through that signal.
    m_next->setEnabled(false);
}

void CFindDialog::Preset(const QString& text, bool forward, bool matchCase)
{
    m_text->setText(text);
    // Both radios are set because they are auto-exclusive. With forward false, unchecking an
    // already checked Down does nothing, and it is checking Up that clears Down.
    m_down->setChecked(forward);
    m_up->setChecked(!forward);
    m_matchCase->setChecked(matchCase);
}
