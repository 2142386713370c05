#include "platform/sandbox/gbk_text.h"

#include "common/encoding.h"

namespace setupkit::sandbox_text {

namespace {
template <typename Result, typename Input>
std::optional<Result> Try(Result (*convert)(Input), Input input) {
  try {
    return convert(input);
  } catch (const EncodingError&) {
    return std::nullopt;
  }
}
}  // namespace

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
  return Try(&setupkit::GbkToUtf8, gbk);
}
std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  return Try(&setupkit::Utf8ToGbk, utf8);
}
std::optional<std::u16string> GbkToUtf16(std::string_view gbk) {
  return Try(&setupkit::GbkToUtf16, gbk);
}
std::optional<std::string> Utf16ToGbk(std::u16string_view utf16) {
  return Try(&setupkit::Utf16ToGbk, utf16);
}

}  // namespace setupkit::sandbox_text
