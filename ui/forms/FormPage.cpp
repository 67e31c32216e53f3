/*
 * Implements the page's own part of the sheet protocol. The default leave step checks the binder's
 * fields and stores them. Refuse shows a refusal and puts the focus back on the field, and
 * PostInitFocus delays a focus change until the sheet has finished the activation. FieldLabel
 * makes labels that also name a spin box's inner edit for screen readers.
 */
#include "ui/forms/FormPage.h"

#include "platform/Prompts.h"
#include "ui/forms/FormSheet.h"

#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>

CFormPage::CFormPage(const QString& title, std::string helpTopic)
    : m_title(title), m_helpTopic(std::move(helpTopic))
{
}

CFormPage::~CFormPage() = default;

bool CFormPage::IsShown() const
{
    // m_sheet is set by the sheet's Append, so a page that was never added reports false.
    return m_sheet && m_sheet->ActivePage() == this && m_sheet->isVisible();
}

void CFormPage::PostInitFocus(QWidget* field)
{
    QPointer<QWidget> target(field);
    // The activation count is taken now: if the page is left and shown again before the request
    // runs, the counts differ and the stale request is dropped.
    const uint64_t activation = m_activation;
    // Posted to the page itself: a page that is destroyed meanwhile takes the request with it.
    QMetaObject::invokeMethod(
        this,
        [this, target, activation] {
            if (target && activation == m_activation && IsShown())
                target->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

bool CFormPage::Refuse(QWidget* field, const std::string& message)
{
    qs::ShowPrompt(message, qs::PromptButtons::Ok, qs::PromptIcon::Exclamation);
    if (field) {
        field->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->selectAll();
    }
    return false;
}

bool CFormPage::OnKillActive()
{
    // Nothing is stored unless every field passes, so a refused leave writes nothing back.
    if (std::optional<FieldRefusal> refusal = m_binder.Check())
        return Refuse(refusal->field, refusal->message);
    m_binder.Store();
    return true;
}

void CFormPage::SetWizardButtons(int buttons)
{
    if (m_sheet)
        m_sheet->SetWizardButtons(buttons);
}

QLabel* FieldLabel(const QString& text, QWidget* field)
{
    auto* label = new QLabel(text, field->parentWidget());
    label->setBuddy(field);
    // A spin box is typed into through an edit of its own, which the bridge reads apart from it.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
        if (auto* edit = spin->findChild<QLineEdit*>())
            edit->setAccessibleName(
                QString(text).replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1")));
    return label;
}
