/*
 * Implements the article pane as a read-only text view that registers itself as the document's
 * article view. SetText and ClearText reset the shown and cut flags and the search direction, and
 * MarkArticleShown sets the flags once an article's text is in. Each OnFindNext stores its text,
 * direction and case, so Find Next and the Find dialog's preset can repeat it. The search runs in
 * the pane or goes to the list's subject search, depending on which view the frame reports as
 * active. Print and preview use a new printer primed with the frame's page layout, and menu
 * requests show the Article menu only for a selected hit.
 */
#include "ui/frame/TrowlView.h"

#include "ui/dialogs/FindDialog.h"
#include "ui/frame/KeyboardMenus.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/TrowlDoc.h"
#include "ui/frame/TrowlListView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

CTrowlView::CTrowlView(CTrowlDoc* doc, QWidget* parent) : QPlainTextEdit(parent), m_doc(doc)
{
    setReadOnly(true);
    // Read-only still lets mouse and keyboard select text, which Copy and printing a selection
    // depend on.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    if (m_doc)
        m_doc->articleView = this;
    // Registration comes first, so the document reaches the pane from the start; SetText then puts
    // the flags in their idle state.
    SetText(QString());
}

CTrowlView::~CTrowlView() = default;

// Any text set here counts as no article until MarkArticleShown follows, and the search direction
// returns to forward.
void CTrowlView::SetText(const QString& text)
{
    setPlainText(text);
    m_articleShown = false;
    m_displayCut = false;
    m_searchForward = true;
}

void CTrowlView::ClearText()
{
    // Unlike SetText, it also scrolls back to the top, so the emptied pane starts at its first
    // line.
    setPlainText(QString());
    moveCursor(QTextCursor::Start);
    ensureCursorVisible();
    m_articleShown = false;
    m_displayCut = false;
    m_searchForward = true;
}

void CTrowlView::MarkArticleShown(bool displayCut)
{
    m_articleShown = true;
    m_displayCut = displayCut;
    // Each newly shown article opens at its top, whatever the previous one was scrolled to.
    moveCursor(QTextCursor::Start);
    ensureCursorVisible();
}

bool CTrowlView::CreateArticleFont(bool fixed, QFont& out) const
{
    // The fixed font always succeeds; false comes only when the proportional font is asked for and
    // no list view exists.
    if (fixed) {
        // The fixed-pitch family at the size and weight of the system's general font.
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        QFont general = QApplication::font();
        // A font sized in pixels reports no point size, so its pixel size is copied instead.
        if (general.pointSizeF() > 0)
            font.setPointSizeF(general.pointSizeF());
        else if (general.pixelSize() > 0)
            font.setPixelSize(general.pixelSize());
        font.setWeight(general.weight());
        out = font;
        return true;
    }
    CTrowlListView* list = m_doc ? m_doc->listView : nullptr;
    if (!list)
        return false;
    // The proportional choice is the list view's font, so the article and the list match.
    out = list->font();
    return true;
}

void CTrowlView::SetArticleFont(bool fixed)
{
    QFont font;
    if (!CreateArticleFont(fixed, font))
        return; // keep the current font
    setFont(font);
    update();
}

void CTrowlView::OnFindNext(const QString& text, bool next, bool matchCase)
{
    m_findText = text;
    m_searchForward = next;
    m_matchCase = matchCase;
    // The search is remembered even when it finds nothing, so Find Next can repeat it; with no
    // frame the pane counts as active.
    m_findRemembered = true;
    CMainFrame* frame = m_doc ? m_doc->Frame() : nullptr;
    QWidget* active = frame ? frame->GetActiveView() : this;
    if (active == this) {
        QTextDocument::FindFlags flags;
        if (!next)
            flags |= QTextDocument::FindBackward;
        if (matchCase)
            flags |= QTextDocument::FindCaseSensitively;
        // A miss leaves the selection where it was and only beeps.
        if (!find(text, flags))
            QApplication::beep();
    } else if (m_doc && active && active == m_doc->listView) {
        m_doc->listView->FindInSubject(text, next, matchCase);
    }
}

void CTrowlView::OnEditFindNext()
{
    if (m_findRemembered)
        OnFindNext(m_findText, m_searchForward, m_matchCase);
}

void CTrowlView::OnEditFind()
{
    if (!OnUpdateEditFind())
        return;
    // The dialog deletes itself on close and m_findDialog is a QPointer, so after a close it is
    // null and a new dialog is made.
    if (!m_findDialog) {
        m_findDialog = new CFindDialog(window(), [this](const QString& text, bool forward, bool matchCase) {
            if (OnUpdateEditFind()) // the tree active: nothing handles the search
                OnFindNext(text, forward, matchCase);
        });
        m_findDialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (m_findRemembered)
        m_findDialog->Preset(m_findText, m_searchForward, m_matchCase);
    m_findDialog->show();
    m_findDialog->raise();
}

bool CTrowlView::OnUpdateEditFind() const
{
    // Find serves the pane or the hit list, whichever is active; nothing else.
    CMainFrame* frame = m_doc ? m_doc->Frame() : nullptr;
    QWidget* active = frame ? frame->GetActiveView() : nullptr;
    // With a frame, only the pane or the list may be active; with no frame this check is skipped
    // and only the content decides.
    if (frame && active != this && (!m_doc->listView || active != m_doc->listView))
        return false;
    // The pane needs a shown article, and the list needs hit mode.
    return m_articleShown || (m_doc && m_doc->listView && m_doc->listView->GetListMode() == kListHits);
}

bool CTrowlView::OnUpdateEditFindNext() const
{
    return m_findRemembered && OnUpdateEditFind();
}

bool CTrowlView::OnUpdateEditCopy() const
{
    CMainFrame* frame = m_doc ? m_doc->Frame() : nullptr;
    return frame && frame->GetActiveView() == this && textCursor().hasSelection();
}

void CTrowlView::UsePageLayout(QPrinter& printer) const
{
    if (CMainFrame* frame = m_doc ? m_doc->Frame() : nullptr)
        frame->PreparePrinter(printer);
}

void CTrowlView::OnFilePrint()
{
    // A printer per call keeps a choice made in the print dialog from reaching the next print.
    QPrinter printer(QPrinter::HighResolution);
    UsePageLayout(printer);
    QPrintDialog dialog(&printer, window());
    // The Selection range is offered only while text is selected.
    if (textCursor().hasSelection())
        dialog.setOption(QAbstractPrintDialog::PrintSelection);
    if (dialog.exec() == QDialog::Accepted)
        print(&printer);
}

void CTrowlView::OnFilePrintPreview()
{
    QPrinter printer(QPrinter::HighResolution);
    UsePageLayout(printer);
    QPrintPreviewDialog preview(&printer, window());
    // The preview draws its pages by calling print each time it refreshes.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { print(p); });
    TakePreviewPageSetup(preview, printer);
    preview.exec();
}

void CTrowlView::TakePreviewPageSetup(QPrintPreviewDialog& preview, QPrinter& printer)
{
    // The preview's own Page setup button opens Qt's page setup, which refuses a PDF printer and
    // would keep its choice from the next print: it opens Print Setup instead.
    CMainFrame* frame = m_doc ? m_doc->Frame() : nullptr;
    auto* pages = preview.findChild<QPrintPreviewWidget*>();
    // Without a frame or the preview widget, the preview keeps Qt's own Page setup.
    if (!frame || !pages)
        return;
    auto named = [&preview](const char* text) -> QAction* {
        // Actions are matched by their label as translated in the preview dialog's context, so the
        // lookup works in any UI language.
        const QString shown = QCoreApplication::translate("QPrintPreviewDialog", text);
        for (QAction* action : preview.findChildren<QAction*>())
            if (action->text() == shown)
                return action;
        return nullptr;
    };
    QAction* pageSetup = named("Page setup");
    if (!pageSetup)
        return;
    QAction* portrait = named("Portrait");
    QAction* landscape = named("Landscape");
    // Drops Qt's own handler, so only the frame's page setup runs.
    disconnect(pageSetup, &QAction::triggered, nullptr, nullptr);
    connect(pageSetup, &QAction::triggered, &preview,
            [frame, &preview, &printer, pages, portrait, landscape] {
                if (!frame->EditPageLayout(&preview))
                    return;
                // The new layout goes into this printer, and the matching orientation action is
                // checked so the toolbar agrees with the pages.
                frame->PreparePrinter(printer);
                QAction* shown =
                    printer.pageLayout().orientation() == QPageLayout::Landscape ? landscape : portrait;
                if (shown)
                    shown->setChecked(true);
                pages->updatePreview();
            });
}

bool CTrowlView::ShowArticleMenu(const QPoint& globalPos, bool exec)
{
    CTrowlListView* list = m_doc ? m_doc->listView : nullptr;
    CMainFrame* frame = m_doc ? m_doc->Frame() : nullptr;
    // The menu acts on the selected hit, so it is refused without one; with exec false the call
    // only tests whether it would show.
    if (!list || !frame || list->GetListMode() != kListHits || !list->HasSelectedRow())
        return false;
    QMenu* menu = frame->MenuPopup(kMenuArticle);
    if (!menu)
        return false;
    if (exec)
        menu->exec(globalPos);
    return true;
}

bool CTrowlView::event(QEvent* e)
{
    // An event the document takes for its pane focus cycling never reaches the text edit.
    if (m_doc && m_doc->CyclePaneFocusOnTab(e))
        return true;
    return QPlainTextEdit::event(e);
}

void CTrowlView::focusInEvent(QFocusEvent* e)
{
    // The frame's active view is what the Find, Copy and menu checks read.
    if (m_doc && m_doc->Frame())
        m_doc->Frame()->NoteActiveView(this);
    QPlainTextEdit::focusInEvent(e);
}

void CTrowlView::mousePressEvent(QMouseEvent* e)
{
    // The menu opens while the button is down; once it closes, the press still reaches the text
    // edit.
    if (e->button() == Qt::RightButton)
        ShowArticleMenu(e->globalPosition().toPoint());
    QPlainTextEdit::mousePressEvent(e);
}

void CTrowlView::contextMenuEvent(QContextMenuEvent* e)
{
    // A right click opened the menu as its button went down; one asked from the keyboard opens
    // beside the text cursor. The pane has no menu of its own.
    if (e->reason() == QContextMenuEvent::Keyboard) {
        ensureCursorVisible();
        ShowArticleMenu(MenuPointBeside(*this, cursorRect()));
    }
    // Accepted in every case, so the request stops here and reaches no parent widget.
    e->accept();
}

void CTrowlView::changeEvent(QEvent* e)
{
    // The system font changed: make the fixed font again at the new size.
    if (e->type() == QEvent::ApplicationFontChange && m_doc && m_doc->Frame() &&
        m_doc->Frame()->Settings().FixedFont)
        SetArticleFont(true);
    QPlainTextEdit::changeEvent(e);
}
