#pragma once
// The article pane: a read-only text pane that shows the article on display, the fetch status
// texts and the list's placeholders. It owns the main window's text search (Find and Find Next
// of the pane and of the hit list), prints and previews its text, and picks its font from the
// FixedFont setting.

#include "ui/dialogs/FindDialog.h"
#include <QPlainTextEdit>

#include <QPointer>
#include <memory>

class CTrowlDoc;
class QPrintPreviewDialog;
class QPrinter;

class CTrowlView : public QPlainTextEdit
{
    Q_OBJECT
public:
    // The longest text the pane holds is CArticleDisplay::kDisplayLimit: the article display
    // shortens longer articles and says so.
    CTrowlView(CTrowlDoc* doc, QWidget* parent = nullptr);
    ~CTrowlView() override;

    void SetText(const QString& text);
    void ClearText();
    // The article display calls this right after setting an article's text; `displayCut` tells
    // that the pane holds a shortened copy, so saving reads the whole article from the cache.
    void MarkArticleShown(bool displayCut = false);
    bool IsArticleShown() const { return m_articleShown; }
    bool IsDisplayCut() const { return m_displayCut; }

    void SetArticleFont(bool fixed);
    // A font for the article body (also the reply editors'); nullopt-like: false when none.
    bool CreateArticleFont(bool fixed, QFont& out) const;

    // Find: opens the shared Find dialog. Find Next repeats the remembered search.
    void OnEditFind();
    void OnEditFindNext();
    void OnFindNext(const QString& text, bool next, bool matchCase);
    bool OnUpdateEditFind() const;
    bool OnUpdateEditFindNext() const;
    // Copy is the pane's own command: enabled while the pane is the active one and holds a
    // selection.
    bool OnUpdateEditCopy() const;
    bool IsFindRemembered() const { return m_findRemembered; }
    bool IsSearchForward() const { return m_searchForward; }
    CFindDialog* FindDialog() const { return m_findDialog; }

    // Print and Print Preview on a printer of their own, with the frame's page layout (Print
    // Setup); a choice made in the print dialog stays with that one print.
    void OnFilePrint();
    void OnFilePrintPreview();

    // The Article menu at the cursor when the list shows hits and one is selected; true when shown.
    bool ShowArticleMenu(const QPoint& globalPos, bool exec = true);

protected:
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void UsePageLayout(QPrinter& printer) const;
    void TakePreviewPageSetup(QPrintPreviewDialog& preview, QPrinter& printer);

    CTrowlDoc* m_doc;
    bool m_articleShown = false;
    bool m_displayCut = false;
    bool m_findRemembered = false;
    QString m_findText;
    bool m_searchForward = true;
    bool m_matchCase = false;
    QPointer<CFindDialog> m_findDialog;
};
