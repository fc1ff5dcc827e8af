#pragma once

#include <cstddef>
#include <string>

// The port names the dialog offers, in list order. No port 1, no port 5: those can only be
// typed.
inline constexpr const wchar_t* kPortNames[] = {L"COM2:", L"COM3:", L"COM4:", L"COM6:",
                                                L"COM7:", L"COM8:", L"COM9:"};
inline constexpr std::size_t kPortNameCount = sizeof kPortNames / sizeof kPortNames[0];

// True when `entry` begins with `prefix`, in any case.
bool BeginsWithNoCase(const std::wstring& entry, const std::wstring& prefix);

// The port field's selection rule: the index of the first of `count` list entries, read by
// `entryAt(i)`, that begins with `prefix` in any case; -1 when none does.
template <class EntryAt>
int FindEntryWithPrefix(int count, EntryAt entryAt, const std::wstring& prefix) {
    for (int i = 0; i < count; ++i) {
        if (BeginsWithNoCase(entryAt(i), prefix)) {
            return i;
        }
    }
    return -1;
}
