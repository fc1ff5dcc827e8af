#pragma once

#include <cstdint>
#include <string_view>

namespace linux_platform {

// The n of "COM<n>:" (C, O, M in any case, n from 1 without a leading zero, the colon last),
// or 0 for any other text. Nine digits at most, so the number always fits.
template <typename Char> std::uint32_t PortNumberOf(std::basic_string_view<Char> name) {
    constexpr std::size_t kMostDigits = 9;
    auto isLetter = [](Char unit, char upper) {
        return unit == static_cast<Char>(upper) || unit == static_cast<Char>(upper + ('a' - 'A'));
    };
    if (name.size() < 5 || !isLetter(name[0], 'C') || !isLetter(name[1], 'O') ||
        !isLetter(name[2], 'M') || name[3] == static_cast<Char>('0') ||
        name.back() != static_cast<Char>(':')) {
        return 0;
    }
    const std::basic_string_view<Char> digits = name.substr(3, name.size() - 4);
    if (digits.size() > kMostDigits) {
        return 0;
    }
    std::uint32_t number = 0;
    for (const Char digit : digits) {
        if (digit < static_cast<Char>('0') || digit > static_cast<Char>('9')) {
            return 0;
        }
        number = number * 10 + static_cast<std::uint32_t>(digit - static_cast<Char>('0'));
    }
    return number;
}

} // namespace linux_platform
