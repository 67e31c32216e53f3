#pragma once
// The help window: shows the program's own short help page for a topic key (pages built into the
// program under :/help/), or the index with a note when a topic has no page yet.

#include "platform/Help.h"

#include <QDialog>

class QTextBrowser;

class CHelpWindow : public QDialog, public qs::IHelpService
{
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* parent = nullptr);
    void ShowTopic(const std::string& key) override;
    QString PageText() const;

private:
    QTextBrowser* m_browser;
};
