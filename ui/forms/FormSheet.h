#pragma once
// The hosts of form pages (ui/forms/FormPage.h) over Qt widgets, with the page protocol written
// there: a property sheet (a tab per page; OK, Cancel and Help), a wizard (one page at a time
// under its title; Back, Next or Finish by the page's flags, Cancel, Help) and a dialog (one page;
// OK, Cancel, Help). The Help button opens the shown page's help topic and is enabled only when
// the page has one. Buttons carry the object names "ok", "cancel", "help", "back", "next" and
// "finish".
//
// A maker builds the host on its stack, adds its pages (the host owns them), and runs it:
//
//     CPropertySheetHost sheet(QString::fromUtf8(request.title), parent);
//     sheet.AddPage(new CSomePage(request.definition));
//     return sheet.Run(); // DialogResult::Ok or Cancel
//
// UI thread only.

#include "search/core/DialogRunner.h"

#include <QDialog>

#include <utility>
#include <vector>

class CFormPage;
class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;

class CFormSheet : public QDialog
{
    Q_OBJECT
public:
    explicit CFormSheet(const QString& title, QWidget* parent = nullptr);
    ~CFormSheet() override;

    // Adds a page at the end; the sheet owns it. Returns the page.
    template <class Page> Page* AddPage(Page* page)
    {
        Append(page);
        return page;
    }
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    CFormPage* Page(int index) const;
    int ActiveIndex() const { return m_active; }
    CFormPage* ActivePage() const { return Page(m_active); }

    // Shows the page at `index` after the shown page's leave step; false when that step refused
    // (the shown page stays) or there is no such page.
    bool SetActivePage(int index);
    bool SetActivePage(CFormPage* page);

    // Shows the sheet modally on its first page and returns how it ended.
    DialogResult Run();
    // Shows the sheet on its first page without waiting (tests); Result() tells how it ended.
    void Start();
    DialogResult Result() const { return m_result; }

    // The OK step: the shown page's leave step, then every shown page's OK step in page order,
    // and the sheet ends with Ok. False (the sheet stays) when the leave step refused.
    bool Accept();
    // Ends the sheet with `result` without running any page step (Cancel, or a page's own button).
    void End(DialogResult result);

    QPushButton* Button(const char* objectName) const;

    // The wizard buttons of the shown page (kWizard... flags).
    virtual void SetWizardButtons(int buttons);
    int WizardButtons() const { return m_wizardButtons; }

    void reject() override; // Escape and the window's close button: Cancel

protected:
    // A page was appended (before the sheet runs).
    virtual void PageAdded(CFormPage* page);
    // Puts the page on screen (tab, stack); called after its creation and before OnSetActive.
    virtual void ShowPage(int index) = 0;
    // Brings the buttons up to date with the shown page.
    virtual void UpdateButtons();

    QPushButton* AddButton(QBoxLayout* row, const char* objectName, const QString& text);
    // OK, Cancel and Help in a row (sheets and dialogs).
    QBoxLayout* OkCancelHelpRow();
    // Help: opens the shown page's topic.
    void AddHelpButton(QBoxLayout* row);
    // The wizard's Finish: the shown page's leave step and OnWizardFinish, then the sheet ends
    // with Finish. False when either refused.
    bool FinishWizard();
    QStackedWidget* Stack() const { return m_stack; }

private:
    void Append(CFormPage* page);
    void Build(CFormPage* page);
    void Activate(int index);
    void Prepare();
    void ShowHelp();

    std::vector<CFormPage*> m_pages;
    QStackedWidget* m_stack;
    int m_active = -1;
    int m_wizardButtons = 3; // Back and Next until a page says otherwise
    DialogResult m_result = DialogResult::Cancel;
};

// Pages as tabs; OK, Cancel and Help. Ctrl+Tab and Ctrl+PgDown show the next page, Ctrl+Shift+Tab
// and Ctrl+PgUp the previous one.
class CPropertySheetHost : public CFormSheet
{
    Q_OBJECT
public:
    explicit CPropertySheetHost(const QString& title, QWidget* parent = nullptr);
    QTabBar* TabBar() const { return m_tabs; }
    // Shows the page `step` pages on (back when negative), going round, after the shown page's
    // leave step, which may keep it.
    void TurnPage(int step);

protected:
    void PageAdded(CFormPage* page) override;
    void ShowPage(int index) override;

private:
    QTabBar* m_tabs;
};

// One page at a time under its title; Back, Next or Finish, Cancel and Help.
class CWizardHost : public CFormSheet
{
    Q_OBJECT
public:
    explicit CWizardHost(const QString& title, QWidget* parent = nullptr);

protected:
    void ShowPage(int index) override;
    void UpdateButtons() override;

private:
    QLabel* m_stepTitle;
};

// A dialog of one page; OK, Cancel and Help.
class CFormDialog : public CFormSheet
{
    Q_OBJECT
public:
    explicit CFormDialog(const QString& title, QWidget* parent = nullptr);

protected:
    void ShowPage(int index) override;
};

// A host that keeps the context its pages refer to, so it lives exactly as long as they do.
template <class Host, class Context> class CContextSheet : public Host
{
public:
    CContextSheet(const QString& title, Context context, QWidget* parent)
        : Host(title, parent), m_context(std::move(context))
    {
    }
    Context& SheetContext() { return m_context; }

private:
    Context m_context;
};

// Runs a dialog of the one page (which it takes), captioned with the page's title, modally over
// `parent`; true when it ended with OK.
bool RunFormDialog(CFormPage* page, QWidget* parent);
