#pragma once
// The conversions of common/encoding.h, answering nullopt where those throw: a name that cannot
// be converted is a name the sandbox refuses or skips, not an error that ends the caller's run.
#include <optional>
#include <string>
#include <string_view>

namespace setupkit::sandbox_text {

std::optional<std::string> GbkToUtf8(std::string_view gbk);
std::optional<std::string> Utf8ToGbk(std::string_view utf8);
std::optional<std::u16string> GbkToUtf16(std::string_view gbk);
std::optional<std::string> Utf16ToGbk(std::u16string_view utf16);

}  // namespace setupkit::sandbox_text
