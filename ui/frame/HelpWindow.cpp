#include "ui/frame/HelpWindow.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWindow>

CHelpWindow::CHelpWindow(QWidget* parent) : QDialog(parent)
{
    Q_INIT_RESOURCE(help);                   // the pages live in a static library: register them explicitly
    setAttribute(Qt::WA_QuitOnClose, false); // an open help window never keeps the program running
    setWindowTitle(tr("Quillsweep Help"));
    auto* layout = new QVBoxLayout(this);
    m_browser = new QTextBrowser(this);
    m_browser->setOpenExternalLinks(false);
    m_browser->setSearchPaths({QStringLiteral(":/help")});
    layout->addWidget(m_browser);
    resize(520, 420);
    // Every window's showing and hiding passes here: a modal dialog that opens while the help
    // window shows, and the closing of the dialog it belongs to.
    qApp->installEventFilter(this);
}

void CHelpWindow::ShowTopic(const std::string& key)
{
    // A modal dialog blocks every window but its own: the help it asks for becomes one of them.
    Adopt(QApplication::activeModalWidget());
    const QString page = QString::fromStdString(qs::HelpPageName(key)) + QStringLiteral(".html");
    if (QFile::exists(QStringLiteral(":/help/") + page)) {
        m_browser->setSource(QUrl(page));
    } else {
        m_browser->setSource(QUrl(QStringLiteral("index.html")));
        m_browser->insertHtml(QStringLiteral("<p><i>No help page exists for &quot;%1&quot; yet.</i></p>")
                                  .arg(QString::fromStdString(key).toHtmlEscaped()));
    }
    show();
    raise();
    activateWindow();
}

QString CHelpWindow::PageText() const
{
    return m_browser->toPlainText();
}

bool CHelpWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && isVisible() && watched != this && watched->isWidgetType()) {
        // A modal dialog opens while the help window shows: it would block the help window, which
        // becomes one of its windows. Once the dialog is up, so that it is stacked above it.
        auto* window = static_cast<QWidget*>(watched);
        if (window->isWindow() && window->isModal())
            QMetaObject::invokeMethod(
                this,
                [this, dialog = QPointer<QWidget>(window)] {
                    if (dialog && dialog->isVisible() && isVisible() &&
                        QApplication::activeModalWidget() == dialog)
                        Adopt(dialog);
                },
                Qt::QueuedConnection);
    }
    // Mapped again: the dialog's activation, asked before, would stack the dialog above it once the
    // window manager handles it (openbox does), so it is raised now, a request behind that one.
    if (m_raiseWhenExposed && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        m_raiseWhenExposed = false;
        raise();
    }
    // The owning dialog closes (a dialog also hides as it is destroyed): leave it before it can
    // take the help window with it. Moving hides the help window, which loses the keyboard with
    // that for good: one the user was in asks for it back once it shows again.
    QWidget* owner = parentWidget();
    if (watched == owner && event->type() == QEvent::Hide && !owner->isVisible()) {
        const bool hadKeyboard = QApplication::activeWindow() == this;
        QWidget* next = QApplication::activeModalWidget();
        Adopt(next != owner ? next : nullptr);
        if (hadKeyboard)
            activateWindow();
    }
    return QDialog::eventFilter(watched, event);
}

void CHelpWindow::Adopt(QWidget* owner)
{
    QWidget* current = parentWidget();
    if (owner == current)
        return;
    const bool shown = isVisible();
    const QPoint where = pos();
    setParent(owner, windowFlags()); // hides the window: shown again below, where it was
    if (shown) {
        move(where);
        show();
        raise(); // mapped again, a window keeps its place in the stacking: below a newer owner
        m_raiseWhenExposed = true;
    }
}
