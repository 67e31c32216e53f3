#pragma once
// What the accessibility bridge sees of a toolbar button whose command has a shortcut: a button
// named by its command alone, with the shortcut the command's menu item shows (after its TAB) as
// the button's own, read as its accelerator and as the key of its press action. Qt's interface of
// a tool button reads its text whole and knows only shortcuts the button binds itself, while here
// the window's accelerator table binds the keys. Buttons without a shortcut keep Qt's interface.
//
// Threads: the UI thread only.

#include <QAccessibleWidget>

class QToolButton;

class CCommandButtonAccessible : public QAccessibleWidget
{
public:
    explicit CCommandButtonAccessible(QToolButton* button);
    // Has the bridge read such buttons through this interface (once per program).
    static void Install();
    // The shortcut a tool button's command shows, or "" for none.
    static QString ShortcutOf(const QToolButton* button);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QToolButton* Button() const;
};
