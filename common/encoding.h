#pragma once
// Conversions at the edges of the core: GBK (code page 936) inside, UTF-16 for Win32 calls,
// UTF-8 for Linux paths, terminals and manifests.
#include <string>
#include <string_view>

#include "common/errors.h"

namespace setupkit {

// What a conversion does with what the target cannot hold.
enum class Unmappable {
  // EncodingError naming the character and its offset: for texts of our own making.
  Fail,
  // As the system's own ANSI calls do: invalid GBK (or UTF-8) bytes become U+FFFD (a path that is
  // not GBK
  // then matches nothing) and characters without a GBK form "?" (a name the file system or the
  // registry hands back still comes through).
  Replace,
};

std::u16string GbkToUtf16(std::string_view gbk);
std::u16string Utf8ToUtf16(std::string_view utf8, Unmappable policy = Unmappable::Fail);
std::string Utf16ToGbk(std::u16string_view utf16);
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

#ifdef _WIN32

// Win32 wide strings (wchar_t is 16 bits there).
std::wstring GbkToWide(std::string_view gbk, Unmappable policy = Unmappable::Fail);
std::string WideToGbk(std::wstring_view wide, Unmappable policy = Unmappable::Fail);
#endif

}  // namespace setupkit
