#include "platform/sandbox/gbk_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace setupkit::sandbox_text {

namespace {

// One converter per direction and thread: opening one costs far more than a conversion.
struct Converter {
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Converter() {
    if (cd != iconv_t(-1)) iconv_close(cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t cd;
};

// Code page 936 as Windows has it (GBK plus 0x80 for the euro sign).
std::optional<std::string> Convert(Converter& c, const char* in, size_t size) {
  if (c.cd == iconv_t(-1)) return std::nullopt;
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(size * 4 + 4, '\0');
  char* inPtr = const_cast<char*>(in);
  size_t inLeft = size;
  char* outPtr = out.data();
  size_t outLeft = out.size();
  const size_t rc = iconv(c.cd, &inPtr, &inLeft, &outPtr, &outLeft);
  if (rc == size_t(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
  thread_local Converter c("UTF-8", "CP936");
  return Convert(c, gbk.data(), gbk.size());
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  thread_local Converter c("CP936", "UTF-8");
  return Convert(c, utf8.data(), utf8.size());
}

std::optional<std::u16string> GbkToUtf16(std::string_view gbk) {
  thread_local Converter c("UTF-16LE", "CP936");
  auto bytes = Convert(c, gbk.data(), gbk.size());
  if (!bytes) return std::nullopt;
  std::u16string out(bytes->size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = char16_t(uint8_t((*bytes)[2 * i]) | uint8_t((*bytes)[2 * i + 1]) << 8);
  return out;
}

std::optional<std::string> Utf16ToGbk(std::u16string_view utf16) {
  std::string bytes(utf16.size() * 2, '\0');
  for (size_t i = 0; i < utf16.size(); ++i) {
    bytes[2 * i] = char(utf16[i] & 0xFF);
    bytes[2 * i + 1] = char(utf16[i] >> 8);
  }
  thread_local Converter c("CP936", "UTF-16LE");
  return Convert(c, bytes.data(), bytes.size());
}

}  // namespace setupkit::sandbox_text
