#include "common/encoding.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include "common/text.h"

namespace setupkit {
namespace {

std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

[[noreturn]] void ThrowBadGbk(std::string_view gbk, size_t offset) {
  size_t len = IsGbkLeadByte(uint8_t(gbk[offset])) && offset + 1 < gbk.size() ? 2 : 1;
  std::string bytes;
  for (size_t i = 0; i < len; ++i) bytes += (i ? " 0x" : "0x") + Hex(uint8_t(gbk[offset + i]), 2);
  throw EncodingError("GBK text has no character for the bytes " + bytes + " at byte offset " +
                      std::to_string(offset));
}

[[noreturn]] void ThrowNoGbk(char32_t c, size_t byteOffset) {
  throw EncodingError("U+" + Hex(unsigned(c), 4) + " at byte offset " + std::to_string(byteOffset) +
                      " cannot be written in GBK");
}

// The code point at index i, a lone surrogate standing for itself.
char32_t CodePointAt(std::u16string_view s, size_t i) {
  char32_t hi = s[i];
  if (hi >= 0xD800 && hi <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
    return 0x10000 + ((hi - 0xD800) << 10) + (s[i + 1] - 0xDC00);
  return hi;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint8_t b = uint8_t(s[i]);
    size_t len = b < 0x80                 ? 1
                 : b >= 0xC2 && b <= 0xDF ? 2
                 : b >= 0xE0 && b <= 0xEF ? 3
                 : b >= 0xF0 && b <= 0xF4 ? 4
                                          : 0;
    char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      uint8_t t = uint8_t(s[i + k]);
      ok = (t & 0xC0) == 0x80;
      c = c << 6 | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (ok && len == 3) ok = c >= 0x800 && (c < 0xD800 || c > 0xDFFF);
    if (ok && len == 4) ok = c >= 0x10000 && c <= 0x10FFFF;
    if (!ok)
      throw EncodingError("invalid UTF-8 byte 0x" + Hex(b, 2) + " at byte offset " +
                          std::to_string(i));
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += len;
  }
  return out;
}

size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (size_t i = 0; i < s.size(); i += CodePointAt(s, i) >= 0x10000 ? 2 : 1) {
    char32_t c = CodePointAt(s, i);
    switch (Utf8Length(c)) {
      case 1:
        out += char(c);
        break;
      case 2:
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
        break;
      case 3:
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
        break;
      default:
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
        break;
    }
  }
  return out;
}

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (uint8_t(c) >= 0x80) return false;
  return true;
}

// The two conversions that need the code page table. On failure they give the offset of the
// offending GBK byte, or the index of the offending UTF-16 unit, and return false.
bool ConvertGbkToUtf16(std::string_view gbk, std::u16string& out, size_t& badOffset);
bool ConvertUtf16ToGbk(std::u16string_view utf16, std::string& out, size_t& badIndex);

#ifdef _WIN32

constexpr unsigned kGbkCodePage = 936;

int CheckedLength(size_t n) {
  if (n > size_t(INT_MAX)) throw EncodingError("text too long to convert");
  return int(n);
}

bool GbkToWideRaw(std::string_view gbk, std::wstring& out) {
  out.clear();
  if (gbk.empty()) return true;
  int len = CheckedLength(gbk.size());
  int n = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), len, nullptr, 0);
  if (n <= 0) return false;
  out.resize(size_t(n));
  return MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), len, out.data(), n) ==
         n;
}

bool WideToGbkRaw(std::wstring_view wide, std::string& out) {
  out.clear();
  if (wide.empty()) return true;
  int len = CheckedLength(wide.size());
  // No best-fit look-alikes and no silent '?': a character GBK lacks is an error.
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), len, nullptr, 0,
                              nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return false;
  out.resize(size_t(n));
  return WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), len, out.data(), n,
                             nullptr, &usedDefault) == n &&
         !usedDefault;
}

bool ConvertGbkToUtf16(std::string_view gbk, std::u16string& out, size_t& badOffset) {
  std::wstring wide;
  if (GbkToWideRaw(gbk, wide)) {
    out.assign(wide.begin(), wide.end());
    return true;
  }
  // The whole text failed: find the first character that fails on its own.
  std::wstring one;
  for (size_t i = 0; i < gbk.size();) {
    size_t len = IsGbkLeadByte(uint8_t(gbk[i])) && i + 1 < gbk.size() ? 2 : 1;
    if (!GbkToWideRaw(gbk.substr(i, len), one)) {
      badOffset = i;
      return false;
    }
    i += len;
  }
  throw EncodingError("GBK text could not be converted");
}

bool ConvertUtf16ToGbk(std::u16string_view utf16, std::string& out, size_t& badIndex) {
  std::wstring wide(utf16.begin(), utf16.end());
  if (WideToGbkRaw(wide, out)) return true;
  std::string one;
  for (size_t i = 0; i < utf16.size();) {
    size_t len = CodePointAt(utf16, i) >= 0x10000 ? 2 : 1;
    if (!WideToGbkRaw(std::wstring_view(wide).substr(i, len), one)) {
      badIndex = i;
      return false;
    }
    i += len;
  }
  throw EncodingError("text could not be converted to GBK");
}

#else

static_assert(std::endian::native == std::endian::little, "UTF-16 is passed to iconv as UTF-16LE");

// glibc's GBK is code page 936 as Windows has it, including 0x80 for the euro sign.
constexpr const char* kGbkName = "GBK";

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == iconv_t(-1))
      throw EncodingError(std::string("no conversion from ") + from + " to " + to);
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts all of in; on invalid or unconvertible input returns false with the offset of the
  // input byte where conversion stopped.
  bool Run(const char* in, size_t inSize, std::string& out, size_t& badOffset) {
    out.assign(inSize * 2 + 16, '\0');
    char* src = const_cast<char*>(in);
    size_t srcLeft = inSize;
    size_t written = 0;
    while (srcLeft > 0) {
      char* dst = out.data() + written;
      size_t dstLeft = out.size() - written;
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      written = size_t(dst - out.data());
      if (r != size_t(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      badOffset = size_t(src - in);
      return false;
    }
    out.resize(written);
    return true;
  }

 private:
  iconv_t cd_;
};

bool ConvertGbkToUtf16(std::string_view gbk, std::u16string& out, size_t& badOffset) {
  std::string raw;
  if (!Iconv("UTF-16LE", kGbkName).Run(gbk.data(), gbk.size(), raw, badOffset)) return false;
  out.resize(raw.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = char16_t(uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8);
  return true;
}

bool ConvertUtf16ToGbk(std::u16string_view utf16, std::string& out, size_t& badIndex) {
  std::string raw(utf16.size() * 2, '\0');
  for (size_t i = 0; i < utf16.size(); ++i) {
    raw[2 * i] = char(utf16[i] & 0xFF);
    raw[2 * i + 1] = char(utf16[i] >> 8);
  }
  size_t badOffset = 0;
  if (Iconv(kGbkName, "UTF-16LE").Run(raw.data(), raw.size(), out, badOffset)) return true;
  badIndex = badOffset / 2;
  return false;
}

#endif

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) {
  std::u16string out;
  size_t bad = 0;
  if (!ConvertGbkToUtf16(gbk, out, bad)) ThrowBadGbk(gbk, bad);
  return out;
}

std::string Utf16ToGbk(std::u16string_view utf16) {
  std::string out;
  size_t bad = 0;
  if (!ConvertUtf16ToGbk(utf16, out, bad)) ThrowNoGbk(CodePointAt(utf16, bad), bad * 2);
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  return Utf16ToUtf8(GbkToUtf16(gbk));
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  std::u16string utf16 = Utf8ToUtf16(utf8);
  std::string out;
  size_t bad = 0;
  if (ConvertUtf16ToGbk(utf16, out, bad)) return out;
  // Report the offset in the caller's UTF-8 text.
  size_t byteOffset = 0;
  for (size_t i = 0; i < bad;) {
    char32_t c = CodePointAt(utf16, i);
    byteOffset += Utf8Length(c);
    i += c >= 0x10000 ? 2 : 1;
  }
  ThrowNoGbk(CodePointAt(utf16, bad), byteOffset);
}

#ifdef _WIN32
std::wstring GbkToWide(std::string_view gbk) {
  std::u16string utf16 = GbkToUtf16(gbk);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string WideToGbk(std::wstring_view wide) {
  return Utf16ToGbk(std::u16string(wide.begin(), wide.end()));
}
#endif

}  // namespace setupkit
