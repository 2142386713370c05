#pragma once
// GBK conversions the sandbox needs on the host. A private stand-in until common/encoding.h has
// its implementation on this branch; the names match it so the switch is a rename.
#include <optional>
#include <string>
#include <string_view>

namespace setupkit::sandbox_text {

// nullopt when the input is not valid in its encoding or the character has no GBK form.
std::optional<std::string> GbkToUtf8(std::string_view gbk);
std::optional<std::string> Utf8ToGbk(std::string_view utf8);
std::optional<std::u16string> GbkToUtf16(std::string_view gbk);
std::optional<std::string> Utf16ToGbk(std::u16string_view utf16);

}  // namespace setupkit::sandbox_text
