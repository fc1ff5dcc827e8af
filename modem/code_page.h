#pragma once

#include <cstdint>
#include <string>

// Reply bytes up to the first zero byte (or the count) as text, through Windows-1252;
// its five unassigned bytes map to the code points of the same value.
std::wstring ReplyText(const std::uint8_t* bytes, std::size_t count);
