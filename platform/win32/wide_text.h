#pragma once
// GBK <-> UTF-16 with code page 936. A private stand-in until common/encoding.h has its
// implementation on this branch; the names match it so the switch is a rename.
#include <string>
#include <string_view>

namespace setupkit::win32_text {

// Invalid bytes become U+FFFD: a path that was not GBK then matches nothing.
std::wstring GbkToWide(std::string_view gbk);
// Characters without a GBK form become "?".
std::string WideToGbk(std::wstring_view wide);

}  // namespace setupkit::win32_text
