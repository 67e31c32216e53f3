#include "ui/frame/HelpWindow.h"

#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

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
}

void CHelpWindow::ShowTopic(const std::string& key)
{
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
