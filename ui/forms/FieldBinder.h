#pragma once
// Binds a page's widgets to the values of a record by their stored names, through the record's
// value table (search/core/ValueTable.h): Load fills the widgets from the record, Check refuses
// the first field whose text is out of its range or fails a page's own rule, Store writes them
// all back. A page is then a list of fields, not a screen of load and store code:
//
//     Binder().Use(qs::ValueTable<CThing>(kThingValues), *m_thing); // in CreateControls
//     Binder().Bind(m_days, "SearchMaxDays").Messages("Max days ... greater than 0", "");
//     Binder().Bind(m_autoSearch, "AutoSearch");
//     Binder().Bind(m_interval, "SearchInterval").OnlyWhen(m_autoSearch).Check(rule);
//
// Widgets and what they bind:
//   QLineEdit       text (a protected value is shown as password dots), or a number: digits only,
//                   at most as many as the range's bound has; empty reads as 0
//   QPlainTextEdit  text
//   QCheckBox       flag: checked when not 0, stored as 1 or 0
//   QSpinBox        number: the range is the spin box's limits
//   QComboBox       text: the item of that text (an editable box's text); number: the item whose
//                   data is the number, else the item at that index
//   radio buttons   number: each button stands for one value; a stored value no button has checks
//                   `otherwise` (or none), and none checked stores the first button's value
// A bound widget without an object name is given the value's name.
//
// The table and the record must outlive the binder. UI thread only.

#include "search/core/ValueTable.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// One bound value, read and written through its table row.
struct BoundValue
{
    std::string name;
    qs::ValueKind kind = qs::ValueKind::Text;
    int64_t min = 0, max = 0;
    std::function<int64_t()> number;
    std::function<void(int64_t)> setNumber;
    std::function<std::string()> text;
    std::function<void(std::string)> setText;
};

// Why a leave step refused: the field to put the focus on, the value it binds, the message.
struct FieldRefusal
{
    QWidget* field = nullptr;
    std::string valueName;
    std::string message;
};

class CFieldBinding
{
public:
    // The field is checked and stored only while `condition` holds (its value stays otherwise).
    CFieldBinding& OnlyWhen(std::function<bool()> condition);
    // ... while the check box is checked.
    CFieldBinding& OnlyWhen(QAbstractButton* checkBox);
    // The refusals of a number below and above its range; an empty text keeps the default, which
    // names the field by its label.
    CFieldBinding& Messages(std::string belowRange, std::string aboveRange);
    // How the default messages name the field (the value's stored name until set).
    CFieldBinding& Label(std::string label);
    // A page's own rule for a number, run after the range: the refusal text, or "" to accept.
    CFieldBinding& Check(std::function<std::string(int64_t)> rule);
    // A page's own rule for a text.
    CFieldBinding& CheckText(std::function<std::string(const std::string&)> rule);

    QWidget* Field() const { return m_focus; }
    const std::string& ValueName() const { return m_value.name; }
    // The number the field holds now (what Store would write).
    int64_t NumberInField() const;

private:
    friend class CFieldBinder;
    enum class Widget
    {
        LineText,
        LineNumber,
        PlainText,
        Check,
        Spin,
        Combo,
        Radios
    };

    void Load();
    std::optional<std::string> Refusal() const;
    void Store();
    bool Active() const { return !m_condition || m_condition(); }
    std::string TextInField() const;

    Widget m_widget = Widget::LineText;
    BoundValue m_value;
    QPointer<QWidget> m_focus; // the widget (first radio)
    std::vector<std::pair<QPointer<QAbstractButton>, int64_t>> m_radios;
    QPointer<QAbstractButton> m_otherwise;
    std::function<bool()> m_condition;
    std::string m_below, m_above, m_label;
    std::vector<std::function<std::string(int64_t)>> m_numberRules;
    std::vector<std::function<std::string(const std::string&)>> m_textRules;
};

class CFieldBinder
{
public:
    CFieldBinder();
    ~CFieldBinder();
    CFieldBinder(const CFieldBinder&) = delete;
    CFieldBinder& operator=(const CFieldBinder&) = delete;

    // The record that the following Bind calls read and write, and its table.
    template <class Record> void Use(qs::ValueTable<Record> table, Record& record)
    {
        m_lookup = [table, &record](const char* name) -> std::optional<BoundValue> {
            const qs::ValueField<Record>* f = qs::FindValue(table, name);
            if (!f)
                return std::nullopt;
            BoundValue v;
            v.name = f->name;
            v.kind = f->kind;
            std::tie(v.min, v.max) = qs::RangeOf(*f);
            v.number = [f, &record] { return qs::NumberOf(*f, record); };
            v.setNumber = [f, &record](int64_t n) { qs::SetNumber(*f, record, n); };
            v.text = [f, &record] { return qs::TextOf(*f, record); };
            v.setText = [f, &record](std::string t) { qs::SetText(*f, record, std::move(t)); };
            return v;
        };
    }

    CFieldBinding& Bind(QLineEdit* edit, const char* valueName);
    CFieldBinding& Bind(QPlainTextEdit* edit, const char* valueName);
    CFieldBinding& Bind(QCheckBox* box, const char* valueName);
    CFieldBinding& Bind(QSpinBox* spin, const char* valueName);
    CFieldBinding& Bind(QComboBox* combo, const char* valueName);
    CFieldBinding& BindRadios(const char* valueName, std::vector<std::pair<QAbstractButton*, int64_t>> radios,
                              QAbstractButton* otherwise = nullptr);

    // Every field from its record.
    void Load();
    // The first refusal in binding order, if any.
    std::optional<FieldRefusal> Check() const;
    // Every field (whose condition holds) into its record.
    void Store();

    // The binding of a value; null when none.
    CFieldBinding* Binding(const char* valueName) const;

private:
    CFieldBinding& Add(QWidget* field, const char* valueName);

    std::function<std::optional<BoundValue>(const char*)> m_lookup;
    std::vector<std::unique_ptr<CFieldBinding>> m_bindings;
};
