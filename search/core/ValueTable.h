#pragma once
// Value tables: the one description of a record's stored values. Each row names a value as it is
// stored, its kind (text, number, flag, protected text), the record member it maps to and, for a
// number, the range it is kept in. From that one table a record is read from its settings key,
// its numbers are brought into range at load, it is written back, and the pages bind their fields
// to it (ui/forms/FieldBinder.h) with the same limits, so a clamp and a page's limit never
// disagree.
//
// Members may be std::string, uint32_t, int or bool. Numbers and flags are stored as 32-bit
// numbers (flags as 0 or 1), texts as strings, protected texts sealed for the current user
// (platform/DataProtection.h) as binary values.
//
// A table is an array of rows made with the makers below, in load and save order:
//
//     const qs::ValueField<CThing> kThingValues[] = {
//         qs::TextValue("Description", &CThing::description),
//         qs::NumberValue("MaxHits", &CThing::maxHits, 1, 100000),
//         qs::FlagValue("AutoSearch", &CThing::autoSearch),
//         qs::ProtectedValue("Password", &CThing::password),
//     };
//     qs::ReadValues(key, qs::ValueTable<CThing>(kThingValues), thing, &notes);

#include "platform/SettingsStore.h"

#include <cstdint>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qs {

enum class ValueKind
{
    Text,
    Number,
    Flag,
    Protected
};

template <class Record>
using ValueMember = std::variant<std::string Record::*, uint32_t Record::*, int Record::*, bool Record::*>;

template <class Record> struct ValueField
{
    const char* name; // the stored value's name
    ValueKind kind;
    ValueMember<Record> member;
    bool ranged = false; // numbers: kept in [min, max]; otherwise in the member type's range
    int64_t min = 0;
    int64_t max = 0;
};

template <class Record> using ValueTable = std::span<const ValueField<Record>>;

template <class Record> constexpr ValueField<Record> TextValue(const char* name, std::string Record::*member)
{
    return {name, ValueKind::Text, member};
}

template <class Record>
constexpr ValueField<Record> ProtectedValue(const char* name, std::string Record::*member)
{
    return {name, ValueKind::Protected, member};
}

template <class Record, class Member>
constexpr ValueField<Record> FlagValue(const char* name, Member Record::*member)
{
    static_assert(std::is_same_v<Member, uint32_t> || std::is_same_v<Member, int> ||
                  std::is_same_v<Member, bool>);
    return {name, ValueKind::Flag, member};
}

template <class Record, class Member>
constexpr ValueField<Record> NumberValue(const char* name, Member Record::*member)
{
    static_assert(std::is_same_v<Member, uint32_t> || std::is_same_v<Member, int>);
    return {name, ValueKind::Number, member};
}

template <class Record, class Member>
constexpr ValueField<Record> NumberValue(const char* name, Member Record::*member, int64_t min, int64_t max)
{
    static_assert(std::is_same_v<Member, uint32_t> || std::is_same_v<Member, int>);
    return {name, ValueKind::Number, member, true, min, max};
}

template <class Record> const ValueField<Record>* FindValue(ValueTable<Record> table, std::string_view name)
{
    for (const ValueField<Record>& f : table)
        if (name == f.name)
            return &f;
    return nullptr;
}

// The range a number is kept in: the row's own, else what its member can hold.
template <class Record> std::pair<int64_t, int64_t> RangeOf(const ValueField<Record>& f)
{
    if (f.ranged)
        return {f.min, f.max};
    return std::visit(
        [](auto member) -> std::pair<int64_t, int64_t> {
            using M = std::remove_reference_t<decltype(std::declval<Record&>().*member)>;
            if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, bool>)
                return {0, 1};
            else
                return {std::numeric_limits<M>::min(), std::numeric_limits<M>::max()};
        },
        f.member);
}

// A number or flag member as a number (flags as held: a stored 5 stays 5; bool as 0 or 1).
template <class Record> int64_t NumberOf(const ValueField<Record>& f, const Record& record)
{
    return std::visit(
        [&record](auto member) -> int64_t {
            using M = std::remove_cvref_t<decltype(record.*member)>;
            if constexpr (std::is_same_v<M, std::string>)
                return 0;
            else
                return static_cast<int64_t>(record.*member);
        },
        f.member);
}

// Sets a number or flag member; the value is brought into what the member can hold.
template <class Record> void SetNumber(const ValueField<Record>& f, Record& record, int64_t value)
{
    std::visit(
        [&record, value](auto member) {
            using M = std::remove_reference_t<decltype(record.*member)>;
            if constexpr (std::is_same_v<M, bool>) {
                record.*member = value != 0;
            } else if constexpr (!std::is_same_v<M, std::string>) {
                const int64_t lo = std::numeric_limits<M>::min(), hi = std::numeric_limits<M>::max();
                record.*member = static_cast<M>(value < lo ? lo : value > hi ? hi : value);
            }
        },
        f.member);
}

template <class Record> std::string TextOf(const ValueField<Record>& f, const Record& record)
{
    if (auto member = std::get_if<std::string Record::*>(&f.member))
        return record.**member;
    return {};
}

template <class Record> void SetText(const ValueField<Record>& f, Record& record, std::string text)
{
    if (auto member = std::get_if<std::string Record::*>(&f.member))
        record.** member = std::move(text);
}

// What a load and the following save share: warnings for the event log (which may not exist yet
// while values load), and the protected values whose stored form did not open. Such a value reads
// as empty, and while it stays empty a save leaves the stored form as it is.
struct ValueNotes
{
    std::vector<std::string> warnings;
    std::set<std::string> unreadable;
};

// A protected text: a binary value is unsealed; a plain string (written before values were
// sealed) is read as it is; without a value `out` stays. False when a sealed value did not open
// (out is then empty and the notes say so).
bool ReadProtectedText(const RegKey& key, const char* name, std::string& out, ValueNotes* notes);
// Seals and writes a protected text, except an empty one whose stored form did not open at load,
// or one that cannot be sealed (a warning): the stored form then stays. False when the store
// refused the write.
bool WriteProtectedText(const RegKey& key, const char* name, const std::string& plain, ValueNotes* notes);

// Reads every value of the table into the record. A value that is not stored keeps the record's
// current one, so start from a record holding the defaults. Flags are read as stored.
template <class Record>
void ReadValues(const RegKey& key, ValueTable<Record> table, Record& record, ValueNotes* notes = nullptr)
{
    for (const ValueField<Record>& f : table) {
        switch (f.kind) {
        case ValueKind::Text: {
            const std::string current = TextOf(f, record);
            std::string text;
            ReadRegString(key, f.name, current.c_str(), text);
            SetText(f, record, std::move(text));
            break;
        }
        case ValueKind::Protected: {
            std::string text = TextOf(f, record);
            ReadProtectedText(key, f.name, text, notes);
            SetText(f, record, std::move(text));
            break;
        }
        case ValueKind::Number:
        case ValueKind::Flag: {
            const uint32_t stored = ReadRegDword(key, f.name, static_cast<uint32_t>(NumberOf(f, record)));
            // An int member holds the stored 32 bits as a signed number.
            const bool isSigned = std::holds_alternative<int Record::*>(f.member);
            SetNumber(f, record, isSigned ? int64_t{static_cast<int32_t>(stored)} : int64_t{stored});
            break;
        }
        }
    }
}

// Brings every number that has a range into it.
template <class Record> void ClampValues(ValueTable<Record> table, Record& record)
{
    for (const ValueField<Record>& f : table) {
        if (f.kind != ValueKind::Number || !f.ranged)
            continue;
        const int64_t v = NumberOf(f, record);
        SetNumber(f, record, v < f.min ? f.min : v > f.max ? f.max : v);
    }
}

// Makes every flag 0 or 1 (for records that keep flags normalised in memory too).
template <class Record> void NormaliseFlags(ValueTable<Record> table, Record& record)
{
    for (const ValueField<Record>& f : table)
        if (f.kind == ValueKind::Flag)
            SetNumber(f, record, NumberOf(f, record) != 0 ? 1 : 0);
}

// Writes every value of the table: flags as 0 or 1, numbers as their 32 bits, protected texts
// sealed (see WriteProtectedText). Stops at the first value the store refuses and returns false,
// so that a caller inside a transaction can drop it whole.
template <class Record>
bool WriteValues(const RegKey& key, ValueTable<Record> table, const Record& record,
                 ValueNotes* notes = nullptr)
{
    for (const ValueField<Record>& f : table) {
        bool ok = true;
        switch (f.kind) {
        case ValueKind::Text:
            ok = WriteRegString(key, f.name, TextOf(f, record));
            break;
        case ValueKind::Protected:
            ok = WriteProtectedText(key, f.name, TextOf(f, record), notes);
            break;
        case ValueKind::Flag:
            ok = WriteRegDword(key, f.name, NumberOf(f, record) != 0 ? 1u : 0u);
            break;
        case ValueKind::Number:
            ok = WriteRegDword(key, f.name, static_cast<uint32_t>(NumberOf(f, record)));
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

} // namespace qs
