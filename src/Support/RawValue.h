#pragma once
// Enumerations with text raw values. An enumeration opts in by specialising RawValues<E> with a
// table of (case, raw value) pairs in declaration order:
//
//   template <> struct RawValues<Fruit> {
//       static constexpr std::array table{std::pair{Fruit::apple, std::u16string_view{u"apple"}}};
//   };
//
// and then gets rawValue(e), fromRawValue<E>(text) and allCases<E>().
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

template <class E> struct RawValues;

template <class E> QString rawValue(E value)
{
    for (const auto& [c, raw] : RawValues<E>::table) {
        if (c == value) {
            return QString::fromUtf16(raw.data(), qsizetype(raw.size()));
        }
    }
    return {};
}

template <class E> std::optional<E> fromRawValue(QStringView text)
{
    for (const auto& [c, raw] : RawValues<E>::table) {
        if (text == QStringView(raw.data(), qsizetype(raw.size()))) {
            return c;
        }
    }
    return std::nullopt;
}

template <class E> constexpr auto allCases()
{
    constexpr auto& table = RawValues<E>::table;
    std::array<E, table.size()> cases {};
    for (std::size_t i = 0; i < table.size(); ++i) {
        cases[i] = table[i].first;
    }
    return cases;
}
