/*
 * Gives a tool button that runs a command with a shortcut an accessible interface of its own. A
 * factory, installed once, answers for a QToolButton only when its default action shows a shortcut
 * and the button has neither a menu nor a check state. The interface names the button by its text
 * without mnemonic marks, reports the shortcut as its accelerator and as the key binding of its
 * press action, reports it pressed while held down, and offers and runs the press action only
 * while the button is enabled.
 */
#include "ui/frame/CommandButtonAccessible.h"

#include <QAction>
#include <QKeySequence>
#include <QToolButton>

namespace {

QAccessibleInterface* MakeInterface(const QString& key, QObject* object)
{
    if (key != QLatin1String("QToolButton"))
        return nullptr;
    auto* button = qobject_cast<QToolButton*>(object);
    // A button that opens a menu or toggles is read as Qt reads it.
    if (!button || button->menu() || button->isCheckable() ||
        CCommandButtonAccessible::ShortcutOf(button).isEmpty())
        return nullptr;
    return new CCommandButtonAccessible(button);
}

// A command's text as a name: the part before a TAB, without its mnemonic marks ("&&" is an '&').
QString CommandName(const QString& text)
{
    const QString command = text.section(QLatin1Char('\t'), 0, 0);
    QString name;
    for (qsizetype i = 0; i < command.size(); ++i) {
        // An '&' drops out and the character after it is kept, so "&&" gives one '&' and a
        // trailing '&' ends the name; "Save &As" gives "Save As".
        if (command[i] == QLatin1Char('&') && ++i == command.size())
            break;
        name += command[i];
    }
    return name.trimmed();
}

} // namespace

CCommandButtonAccessible::CCommandButtonAccessible(QToolButton* button)
    : QAccessibleWidget(button, QAccessible::Button)
{
    addControllingSignal(QStringLiteral("clicked()"));
}

void CCommandButtonAccessible::Install()
{
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(&MakeInterface);
    installed = true;
}

QString CCommandButtonAccessible::ShortcutOf(const QToolButton* button)
{
    const QAction* action = button ? button->defaultAction() : nullptr;
    if (!action)
        return {};
    const qsizetype tab = action->text().indexOf(QLatin1Char('\t'));
    // A shortcut written after a TAB in the action's text wins over the action's own shortcut:
    // "Open\tCtrl+O" gives "Ctrl+O".
    if (tab >= 0)
        return action->text().mid(tab + 1).trimmed();
    return action->shortcut().toString(QKeySequence::NativeText);
}

QToolButton* CCommandButtonAccessible::Button() const
{
    return static_cast<QToolButton*>(widget());
}

QString CCommandButtonAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
        // An accessible name set on the button wins over the one made from its text.
        return Button()->accessibleName().isEmpty() ? CommandName(Button()->text())
                                                    : Button()->accessibleName();
    case QAccessible::Accelerator:
        return ShortcutOf(Button());
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State CCommandButtonAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.pressed = Button()->isDown();
    return state;
}

QStringList CCommandButtonAccessible::actionNames() const
{
    QStringList names;
    if (Button()->isEnabled())
        names << pressAction();
    return names << QAccessibleWidget::actionNames();
}

void CCommandButtonAccessible::doAction(const QString& actionName)
{
    if (actionName != pressAction()) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    if (Button()->isEnabled())
        Button()->click();
}

QStringList CCommandButtonAccessible::keyBindingsForAction(const QString& actionName) const
{
    if (actionName == pressAction())
        return {ShortcutOf(Button())};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}
