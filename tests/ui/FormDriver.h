#pragma once
// Fills sheets, wizards and dialogs by object name, as a user would: typing goes through the
// field's validator and length limit, check boxes and buttons are clicked. A name held by several
// widgets means the one on the shown page. A widget that cannot be found, or a click on a
// disabled button, fails the test.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

class FormDriver
{
public:
    explicit FormDriver(QWidget* root) : m_root(root) {}

    // The widget of that name (the visible one when several have it); null, with a failure, when none.
    template <class W = QWidget> W* Find(const QString& name) const
    {
        QList<W*> all = m_root->findChildren<W*>(name);
        if (all.size() > 1) {
            QList<W*> visible;
            for (W* w : all)
                if (w->isVisible())
                    visible.push_back(w);
            all = visible;
        }
        if (all.size() != 1) {
            ADD_FAILURE() << "no single field named " << name.toStdString() << " (" << all.size()
                          << " found)";
            return nullptr;
        }
        return all.front();
    }

    // Replaces the text of an edit (typed key by key), a spin box or an editable combo box.
    void Fill(const QString& name, const QString& text) const
    {
        QWidget* w = Find(name);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->clear();
            QTest::keyClicks(edit, text);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            plain->setPlainText(text);
        } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            spin->setValue(text.toInt());
        } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->isEditable()) {
            combo->setEditText(text);
        } else if (w) {
            ADD_FAILURE() << name.toStdString() << " takes no text";
        }
    }

    // Picks the item of that text in a combo box.
    void Choose(const QString& name, const QString& item) const
    {
        if (auto* combo = Find<QComboBox>(name)) {
            const int index = combo->findText(item);
            EXPECT_GE(index, 0) << item.toStdString() << " is not in " << name.toStdString();
            combo->setCurrentIndex(index);
        }
    }

    // Sets a check box (clicking it when it differs) or clicks a radio button on.
    void Check(const QString& name, bool on = true) const
    {
        if (auto* button = Find<QAbstractButton>(name); button && button->isChecked() != on)
            ClickButton(name, button);
    }

    void Click(const QString& name) const
    {
        if (auto* button = Find<QAbstractButton>(name))
            ClickButton(name, button);
    }

    QString Text(const QString& name) const
    {
        QWidget* w = Find(name);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            return edit->text();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            return plain->toPlainText();
        if (auto* spin = qobject_cast<QSpinBox*>(w))
            return QString::number(spin->value());
        if (auto* combo = qobject_cast<QComboBox*>(w))
            return combo->currentText();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            return button->text();
        return {};
    }
    bool IsChecked(const QString& name) const
    {
        auto* button = Find<QAbstractButton>(name);
        return button && button->isChecked();
    }
    bool IsEnabled(const QString& name) const
    {
        QWidget* w = Find(name);
        return w && w->isEnabled();
    }

    // Input widgets below `root` that have no object name (a page should have none).
    static std::vector<QWidget*> UnnamedFields(QWidget* root)
    {
        std::vector<QWidget*> unnamed;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            const bool input = qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                               qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                               qobject_cast<QSpinBox*>(w);
            // A spin box's or combo box's own line edit carries no name of its own.
            const bool inner = qobject_cast<QLineEdit*>(w) && (qobject_cast<QSpinBox*>(w->parentWidget()) ||
                                                               qobject_cast<QComboBox*>(w->parentWidget()));
            if (input && !inner && w->objectName().isEmpty())
                unnamed.push_back(w);
        }
        return unnamed;
    }

private:
    static void ClickButton(const QString& name, QAbstractButton* button)
    {
        if (!button->isEnabled()) {
            ADD_FAILURE() << name.toStdString() << " is disabled";
            return;
        }
        button->click();
    }

    QWidget* m_root;
};
