/*
 * Lays out the About dialog on a grid: a 32-pixel icon spanning the three text rows, the name, a
 * version line built from the program version and the build date, and a tag line, with an OK
 * button that accepts. The version label is named "version", and VersionLine returns its text.
 */
#include "ui/dialogs/AboutDialog.h"

#include "platform/ProgramVersion.h"
#include "ui/frame/Icons.h"
#include "ui/frame/TrowlApp.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("About Quillsweep"));
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(ui_icons::WindowIcon(false).pixmap(32, 32));
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(new QLabel(QStringLiteral("Quillsweep (tm)"), this), 0, 1);
    m_version = new QLabel(QStringLiteral("Version %1 - %2")
                               .arg(QLatin1String(qs::kProgramVersion), QLatin1String(CTrowlApp::kBuildDate)),
                           this);
    m_version->setObjectName(QStringLiteral("version"));
    grid->addWidget(m_version, 1, 1);
    grid->addWidget(new QLabel(tr("Watches Usenet news for you."), this), 2, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    grid->addWidget(buttons, 3, 0, 1, 2);
}

QString CAboutDialog::VersionLine() const
{
    return m_version->text();
}
