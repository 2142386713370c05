#pragma once
// GBK <-> UTF-16 with code page 936, lenient as the system's own ANSI calls are. common/encoding.h
// throws on what it cannot convert; here a name the file system or registry hands back must come
// through (as "?") and a path that is not GBK must simply match nothing.
#include <string>
#include <string_view>

namespace setupkit::win32_text {

// Invalid bytes become U+FFFD: a path that was not GBK then matches nothing.
std::wstring GbkToWide(std::string_view gbk);
// Characters without a GBK form become "?".
std::string WideToGbk(std::wstring_view wide);

}  // namespace setupkit::win32_text
