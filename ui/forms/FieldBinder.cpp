/*
 * Add looks a value up through the lookup set by Use and wraps it in a CFieldBinding; each Bind
 * overload then records the widget kind and sets the widget's limits. A binding's Load, Refusal
 * and Store switch on that kind and move the value between the widget and the record through the
 * BoundValue functions. The binder's Load, Check and Store run over the bindings in the order they
 * were added, and Check stops at the first refusal. Use must come before any Bind, and a name the
 * table lacks ends the program.
 */
#include "ui/forms/FieldBinder.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <algorithm>
#include <climits>

namespace {

QString Q(const std::string& s)
{
    // The size is passed along, so a NUL inside the text does not cut it short.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string S(const QString& s)
{
    return s.toUtf8().toStdString();
}

// Counts the decimal digits of the magnitude, for a number field's maximum length: 0 gives 1, 255
// gives 3, -1000 gives 4 (the sign takes no place, since the field takes digits only).
int DigitsOf(int64_t v)
{
    // Negating in unsigned arithmetic keeps INT64_MIN from overflowing, because its magnitude
    // 9223372036854775808 fits in 64 unsigned bits.
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    int n = 1;
    while (u >= 10) {
        u /= 10;
        ++n;
    }
    return n;
}

// A number as a digit-only field shows it: a negative one as its 32 bits unsigned.
QString NumberText(int64_t v)
{
    // For example, -1 shows as 4294967295 and -2 as 4294967294.
    return QString::number(v < 0 ? static_cast<int64_t>(static_cast<uint32_t>(v)) : v);
}

int ToInt(int64_t v)
{
    // Clamps before narrowing, so a bound such as 5000000000 becomes INT_MAX instead of wrapping.
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

} // namespace

// ---- one binding --------------------------------------------------------------------------------

CFieldBinding& CFieldBinding::OnlyWhen(std::function<bool()> condition)
{
    m_condition = std::move(condition);
    return *this;
}

CFieldBinding& CFieldBinding::OnlyWhen(QAbstractButton* checkBox)
{
    QPointer<QAbstractButton> box(checkBox);
    // The QPointer turns the condition false once the check box is destroyed, instead of reading a
    // dangling pointer.
    return OnlyWhen([box] { return box && box->isChecked(); });
}

CFieldBinding& CFieldBinding::Messages(std::string belowRange, std::string aboveRange)
{
    m_below = std::move(belowRange);
    m_above = std::move(aboveRange);
    return *this;
}

CFieldBinding& CFieldBinding::Label(std::string label)
{
    m_label = std::move(label);
    return *this;
}

CFieldBinding& CFieldBinding::Check(std::function<std::string(int64_t)> rule)
{
    m_numberRules.push_back(std::move(rule));
    return *this;
}

CFieldBinding& CFieldBinding::CheckText(std::function<std::string(const std::string&)> rule)
{
    m_textRules.push_back(std::move(rule));
    return *this;
}

int64_t CFieldBinding::NumberInField() const
{
    switch (m_widget) {
    case Widget::LineNumber: {
        // Digits only, and no more than the range's bound has: the text fits in 64 bits.
        const QString text = static_cast<QLineEdit*>(m_focus.data())->text();
        // An emptied field reads as 0.
        return text.isEmpty() ? 0 : text.toLongLong();
    }
    case Widget::Check:
        return static_cast<QCheckBox*>(m_focus.data())->isChecked() ? 1 : 0;
    case Widget::Spin:
        return static_cast<QSpinBox*>(m_focus.data())->value();
    case Widget::Combo: {
        auto* combo = static_cast<QComboBox*>(m_focus.data());
        const QVariant data = combo->currentData();
        // A combo whose items carry data is read by that data; without data the index is the
        // number, so item 2 reads as 2 and no selection as -1.
        return data.isValid() ? data.toLongLong() : combo->currentIndex();
    }
    case Widget::Radios:
        for (const auto& [button, value] : m_radios)
            if (button && button->isChecked())
                return value;
        // With no button checked the first button's value is read; with no buttons at all, 0.
        return m_radios.empty() ? 0 : m_radios.front().second;
    default:
        return 0;
    }
}

std::string CFieldBinding::TextInField() const
{
    switch (m_widget) {
    case Widget::LineText:
        return S(static_cast<QLineEdit*>(m_focus.data())->text());
    case Widget::PlainText:
        return S(static_cast<QPlainTextEdit*>(m_focus.data())->toPlainText());
    case Widget::Combo:
        return S(static_cast<QComboBox*>(m_focus.data())->currentText());
    default:
        return {};
    }
}

void CFieldBinding::Load()
{
    if (!m_focus)
        return;
    const bool isText = m_value.kind == qs::ValueKind::Text || m_value.kind == qs::ValueKind::Protected;
    switch (m_widget) {
    case Widget::LineText:
        static_cast<QLineEdit*>(m_focus.data())->setText(Q(m_value.text()));
        break;
    case Widget::LineNumber:
        static_cast<QLineEdit*>(m_focus.data())->setText(NumberText(m_value.number()));
        break;
    case Widget::PlainText:
        static_cast<QPlainTextEdit*>(m_focus.data())->setPlainText(Q(m_value.text()));
        break;
    case Widget::Check:
        static_cast<QCheckBox*>(m_focus.data())->setChecked(m_value.number() != 0);
        break;
    case Widget::Spin:
        static_cast<QSpinBox*>(m_focus.data())->setValue(ToInt(m_value.number()));
        break;
    case Widget::Combo: {
        auto* combo = static_cast<QComboBox*>(m_focus.data());
        if (isText) {
            const QString text = Q(m_value.text());
            const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
            // findText gives -1 for a text no item has, which clears the selection; an editable
            // combo then shows the text as typed.
            combo->setCurrentIndex(index);
            if (index < 0 && combo->isEditable())
                combo->setEditText(text);
        } else {
            const int64_t v = m_value.number();
            const int byData = combo->findData(QVariant::fromValue<qlonglong>(v));
            // Data is tried first, then the index: without data, 3 selects item 3 in a combo of 5
            // items, and selects nothing in a combo of 3.
            combo->setCurrentIndex(byData >= 0 ? byData : (v >= 0 && v < combo->count() ? ToInt(v) : -1));
        }
        break;
    }
    case Widget::Radios: {
        const int64_t v = m_value.number();
        // A value that no button stands for checks m_otherwise, which may be null so that none is
        // checked; when two buttons share a value, the later one wins.
        QAbstractButton* chosen = m_otherwise;
        for (const auto& [button, value] : m_radios)
            if (value == v)
                chosen = button;
        // Exclusive buttons cannot all be unchecked by unchecking one: lift the rule meanwhile.
        for (const auto& entry : m_radios) {
            if (!entry.first)
                continue;
            const bool exclusive = entry.first->autoExclusive();
            entry.first->setAutoExclusive(false);
            entry.first->setChecked(entry.first == chosen);
            entry.first->setAutoExclusive(exclusive);
        }
        break;
    }
    }
}

std::optional<std::string> CFieldBinding::Refusal() const
{
    if (!m_focus || !Active())
        return std::nullopt;
    const std::string label = m_label.empty() ? m_value.name : m_label;
    // Text values are checked only by the page's own rules; no range applies to them.
    if (m_widget == Widget::LineText || m_widget == Widget::PlainText ||
        (m_widget == Widget::Combo &&
         (m_value.kind == qs::ValueKind::Text || m_value.kind == qs::ValueKind::Protected))) {
        const std::string text = TextInField();
        for (const auto& rule : m_textRules)
            if (std::string refusal = rule(text); !refusal.empty())
                return refusal;
        return std::nullopt;
    }
    const int64_t v = NumberInField();
    if (v < m_value.min || v > m_value.max) {
        // Example: with a range of 1 to 365 and 0 typed, the below-range text from Messages is
        // used, or else "<label> must be a number from 1 to 365.".
        const std::string& given = v < m_value.min ? m_below : m_above;
        if (!given.empty())
            return given;
        return label + " must be a number from " + std::to_string(m_value.min) + " to " +
               std::to_string(m_value.max) + ".";
    }
    // The page's rules run only after the range has passed, in the order they were added, and the
    // first non-empty text is the refusal.
    for (const auto& rule : m_numberRules)
        if (std::string refusal = rule(v); !refusal.empty())
            return refusal;
    return std::nullopt;
}

void CFieldBinding::Store()
{
    // A field whose condition fails is neither checked nor stored, so its record keeps the old
    // value.
    if (!m_focus || !Active())
        return;
    const bool isText = m_value.kind == qs::ValueKind::Text || m_value.kind == qs::ValueKind::Protected;
    if (m_widget == Widget::LineText || m_widget == Widget::PlainText ||
        (m_widget == Widget::Combo && isText))
        m_value.setText(TextInField());
    else
        m_value.setNumber(NumberInField());
}

// ---- the binder ---------------------------------------------------------------------------------

CFieldBinder::CFieldBinder() = default;
CFieldBinder::~CFieldBinder() = default;

CFieldBinding& CFieldBinder::Add(QWidget* field, const char* valueName)
{
    // Without Use the lookup is empty and every Bind ends in qFatal, the same as for a name the
    // table lacks.
    std::optional<BoundValue> value = m_lookup ? m_lookup(valueName) : std::nullopt;
    if (!value)
        qFatal("A page binds the value %s, which its table does not have", valueName);
    if (field && field->objectName().isEmpty())
        field->setObjectName(QString::fromLatin1(valueName));
    auto binding = std::make_unique<CFieldBinding>();
    binding->m_value = std::move(*value);
    binding->m_focus = field;
    // Bindings are held through unique_ptr, so the references that Bind returns stay valid when
    // the vector grows.
    m_bindings.push_back(std::move(binding));
    return *m_bindings.back();
}

CFieldBinding& CFieldBinder::Bind(QLineEdit* edit, const char* valueName)
{
    CFieldBinding& b = Add(edit, valueName);
    const qs::ValueKind kind = b.m_value.kind;
    if (kind == qs::ValueKind::Text || kind == qs::ValueKind::Protected) {
        b.m_widget = CFieldBinding::Widget::LineText;
        if (kind == qs::ValueKind::Protected)
            edit->setEchoMode(QLineEdit::Password);
    } else {
        b.m_widget = CFieldBinding::Widget::LineNumber;
        // Digits only and no sign, so a negative value cannot be typed; Load shows a negative
        // value through NumberText.
        static const QRegularExpression digits(QStringLiteral("[0-9]*"));
        edit->setValidator(new QRegularExpressionValidator(digits, edit));
        // Example: a range of 0 to 9999 allows 4 digits; a range of -50 to 200 allows 3.
        edit->setMaxLength(std::max(DigitsOf(b.m_value.min), DigitsOf(b.m_value.max)));
    }
    return b;
}

CFieldBinding& CFieldBinder::Bind(QPlainTextEdit* edit, const char* valueName)
{
    CFieldBinding& b = Add(edit, valueName);
    b.m_widget = CFieldBinding::Widget::PlainText;
    return b;
}

CFieldBinding& CFieldBinder::Bind(QCheckBox* box, const char* valueName)
{
    CFieldBinding& b = Add(box, valueName);
    b.m_widget = CFieldBinding::Widget::Check;
    // The range is forced to 0 to 1, so the range check passes for a check box whatever range the
    // table gives.
    b.m_value.min = 0;
    b.m_value.max = 1;
    return b;
}

CFieldBinding& CFieldBinder::Bind(QSpinBox* spin, const char* valueName)
{
    CFieldBinding& b = Add(spin, valueName);
    b.m_widget = CFieldBinding::Widget::Spin;
    spin->setRange(ToInt(b.m_value.min), ToInt(b.m_value.max));
    return b;
}

CFieldBinding& CFieldBinder::Bind(QComboBox* combo, const char* valueName)
{
    CFieldBinding& b = Add(combo, valueName);
    b.m_widget = CFieldBinding::Widget::Combo;
    return b;
}

CFieldBinding& CFieldBinder::BindRadios(const char* valueName,
                                        std::vector<std::pair<QAbstractButton*, int64_t>> radios,
                                        QAbstractButton* otherwise)
{
    // Each button is named by the value and the number it stands for ("SearchIntUnits2").
    for (const auto& [button, value] : radios)
        if (button->objectName().isEmpty())
            button->setObjectName(QString::fromLatin1(valueName) + QString::number(value));
    // The first button is where a refusal puts the focus; an empty list binds no widget, and Load,
    // Refusal and Store then do nothing for it.
    CFieldBinding& b = Add(radios.empty() ? nullptr : radios.front().first, valueName);
    b.m_widget = CFieldBinding::Widget::Radios;
    for (const auto& [button, value] : radios)
        b.m_radios.emplace_back(button, value);
    b.m_otherwise = otherwise;
    return b;
}

void CFieldBinder::Load()
{
    for (auto& b : m_bindings)
        b->Load();
}

std::optional<FieldRefusal> CFieldBinder::Check() const
{
    // Only the first refusal in binding order is returned, so the page shows one message at a
    // time.
    for (const auto& b : m_bindings)
        if (std::optional<std::string> message = b->Refusal())
            return FieldRefusal{b->m_focus, b->m_value.name, *message};
    return std::nullopt;
}

void CFieldBinder::Store()
{
    for (auto& b : m_bindings)
        b->Store();
}

CFieldBinding* CFieldBinder::Binding(const char* valueName) const
{
    // A linear search by stored name; if one value is bound twice, the first binding is returned.
    for (const auto& b : m_bindings)
        if (b->m_value.name == valueName)
            return b.get();
    return nullptr;
}
