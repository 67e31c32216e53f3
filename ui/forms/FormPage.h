#pragma once
// One page of a property sheet, wizard or dialog (ui/forms/FormSheet.h). Pages are built in code:
// the page object exists from the start; its widgets are built before the sheet first shows (all
// pages', so that the sheet opens at the size of its largest page), its fields are filled only
// the first time the page itself is shown.
//
// The protocol, run by the sheet on the UI thread:
//   sheet shown     CreateControls of every page (build the widgets, bind the fields; nothing is
//                   read from what the page edits);
//   first showing   the binder's Load, then OnInitDialog;
//   every showing   OnSetActive (a wizard page sets its buttons here);
//   leaving         OnKillActive, for another page, Back, Next, Finish and OK alike; false keeps
//                   the page (the default checks the bound fields, refuses the first bad one and
//                   stores them all otherwise);
//   OK              after the shown page's leave step, OnOK of every page that was ever shown,
//                   in page order; Cancel runs no page step at all; there is no Apply;
//   Finish          (wizard) the leave step, then OnWizardFinish; false keeps the wizard open.
//
// Every field gets an object name (the binder gives a bound field its value's name when it has
// none), so that tests find and fill it by name.

#include "ui/forms/FieldBinder.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

class CFormSheet;
class QLabel;

// A label that names `field`, made beside it (in the field's parent): a screen reader reads the
// field by it (a spin box's edit too), and a mnemonic in it moves the focus there. A field with no
// label of its own is read by the title of the group box around it, which names the group, not the
// field.
QLabel* FieldLabel(const QString& text, QWidget* field);

// The wizard buttons a page enables when it becomes active (Finish takes Next's place).
enum WizardButtons
{
    kWizardBack = 1,
    kWizardNext = 2,
    kWizardFinish = 4,
};

class CFormPage : public QWidget
{
    Q_OBJECT
public:
    // `helpTopic`: the key of the page's help (platform/Help.h); empty for none.
    explicit CFormPage(const QString& title, std::string helpTopic = {});
    ~CFormPage() override;

    const QString& Title() const { return m_title; }
    const std::string& HelpTopic() const { return m_helpTopic; }
    // True once the page was first shown (its fields loaded, OnInitDialog run).
    bool IsCreated() const { return m_created; }
    // True while this page is the one its sheet shows.
    bool IsShown() const;
    CFormSheet* Sheet() const { return m_sheet; }
    CFieldBinder& Binder() { return m_binder; }

    // Moves the focus to `field` after the activation in progress: the request is posted to the
    // page and carried out only while the page is alive and still the one shown by a visible
    // sheet, the same activation as when it was posted, and the field alive.
    void PostInitFocus(QWidget* field);

    // A refusal: the message (OK button, exclamation icon), then the focus on `field` (an edit's
    // text selected). Returns false, so that a leave step can end with `return Refuse(...)`.
    bool Refuse(QWidget* field, const std::string& message);

protected:
    virtual void CreateControls() = 0;
    virtual void OnInitDialog() {}
    virtual void OnSetActive() {}
    virtual bool OnKillActive();
    virtual void OnOK() {}
    virtual bool OnWizardFinish() { return true; }

    // A wizard page's buttons (kWizard... flags); a page that sets none keeps the previous ones.
    void SetWizardButtons(int buttons);

private:
    friend class CFormSheet;

    QString m_title;
    std::string m_helpTopic;
    CFormSheet* m_sheet = nullptr;
    CFieldBinder m_binder;
    bool m_built = false;      // CreateControls ran
    bool m_created = false;    // first shown: loaded and initialised
    uint64_t m_activation = 0; // counts the page's activations; a focus request names its own
};
