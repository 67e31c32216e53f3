#pragma once
// The help window: shows the program's own short help page for a topic key (pages built into the
// program under :/help/), or the index with a note when a topic has no page yet.
//
// Help asked while a modal dialog runs is shown as a window of that dialog: above it, and not
// blocked by its modality; so is a help window already shown when a modal dialog opens, raised
// above the dialog once the window manager has mapped it again (the dialog's activation, which
// the window manager handles after that mapping, would otherwise stack the dialog above it). When
// the dialog closes, the help window goes back to the modal dialog below it, if any, or stands alone,
// keeping the keyboard if it had it; it is never destroyed with a dialog.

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Makes the help window a window of `owner` (none: its own), shown as it was.
    void Adopt(QWidget* owner);

    QTextBrowser* m_browser;
    bool m_raiseWhenExposed = false; // shown again for a new owner: raised once it is mapped
};
