#pragma once
// Help > About: the program icon, name, version line and tag line, and an OK button.

#include <QDialog>

class QLabel;

class CAboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDialog(QWidget* parent = nullptr);
    QString VersionLine() const;

private:
    QLabel* m_version;
};
