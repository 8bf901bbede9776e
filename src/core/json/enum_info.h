#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <type_traits>

namespace talemo::json {

// What the readers, writers and text forms know of an enum: its name, its members' names as written and
// their wire strings, both in declared order. Every enum used in records offers it through a function
// `const json::EnumInfo& enumInfo(E)` found by argument-dependent lookup (the generator writes it).
struct EnumInfo {
    const char* name;
    const char* const* members;
    const char* const* wires;
    int count;
    const char* supported;  // the wire strings joined by ", ", as failure messages list them
};

template <class E>
concept RecordEnum = std::is_enum_v<E> && requires(E e) {
    { enumInfo(e) } -> std::same_as<const EnumInfo&>;
};

// Index of the member whose wire string is `wire`, or -1.
int enumIndexOfWire(const EnumInfo& info, QStringView wire);
QString enumText(const EnumInfo& info, int index);  // "Name.member"

template <RecordEnum E>
const char* wireString(E value) {
    return enumInfo(value).wires[static_cast<int>(value)];
}

template <RecordEnum E>
std::optional<E> enumFromWire(QStringView wire) {
    const int i = enumIndexOfWire(enumInfo(E{}), wire);
    return i < 0 ? std::nullopt : std::optional<E>(static_cast<E>(i));
}

// The member's name as written ("standardAndServer").
template <RecordEnum E>
const char* memberName(E value) {
    return enumInfo(value).members[static_cast<int>(value)];
}

}  // namespace talemo::json
