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

// glibc's GBK is code page 936 as Windows has it, including 0x80 for the euro sign, except that
// it leaves out the codes Windows gives private-use characters: the user-defined areas and the
// unassigned cells. These runs, of GBK codes in order and private-use characters counting up,
// add them so that Linux and Windows read and write the same bytes.
struct PrivateUseRun {
  uint16_t gbk;
  uint16_t unicode;
  uint16_t count;
};
constexpr PrivateUseRun kPrivateUseRuns[] = {
    {0xA140, 0xE4C6, 96}, {0xA240, 0xE526, 96}, {0xA2AB, 0xE766, 6},  {0xA2E3, 0xE76C, 2},
    {0xA2EF, 0xE76E, 2},  {0xA2FD, 0xE770, 2},  {0xA340, 0xE586, 96}, {0xA440, 0xE5E6, 96},
    {0xA4F4, 0xE772, 11}, {0xA540, 0xE646, 96}, {0xA5F7, 0xE77D, 8},  {0xA640, 0xE6A6, 96},
    {0xA6B9, 0xE785, 8},  {0xA6D9, 0xE78D, 7},  {0xA6EC, 0xE794, 2},  {0xA6F3, 0xE796, 1},
    {0xA6F6, 0xE797, 9},  {0xA740, 0xE706, 96}, {0xA7C2, 0xE7A0, 15}, {0xA7F2, 0xE7AF, 13},
    {0xA896, 0xE7BC, 11}, {0xA8BC, 0xE7C7, 1},  {0xA8BF, 0xE7C8, 1},  {0xA8C1, 0xE7C9, 4},
    {0xA8EA, 0xE7CD, 21}, {0xA958, 0xE7E2, 1},  {0xA95B, 0xE7E3, 1},  {0xA95D, 0xE7E4, 3},
    {0xA989, 0xE7E7, 13}, {0xA997, 0xE7F4, 13}, {0xA9F0, 0xE801, 15}, {0xAAA1, 0xE000, 94},
    {0xABA1, 0xE05E, 94}, {0xACA1, 0xE0BC, 94}, {0xADA1, 0xE11A, 94}, {0xAEA1, 0xE178, 94},
    {0xAFA1, 0xE1D6, 94}, {0xD7FA, 0xE810, 5},  {0xF8A1, 0xE234, 94}, {0xF9A1, 0xE292, 94},
    {0xFAA1, 0xE2F0, 94}, {0xFBA1, 0xE34E, 94}, {0xFCA1, 0xE3AC, 94}, {0xFDA1, 0xE40A, 94},
    {0xFE50, 0xE815, 80}, {0xFEA1, 0xE468, 94},
};

// Trail bytes run from 0x40 to 0xFE without 0x7F.
int TrailIndex(uint8_t trail) { return trail < 0x7F ? trail - 0x40 : trail - 0x41; }
uint8_t TrailByte(int index) { return uint8_t(index < 0x3F ? 0x40 + index : 0x41 + index); }

// The private-use character of a GBK code, or 0.
char16_t PrivateUseFromGbk(uint8_t lead, uint8_t trail) {
  if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return 0;
  for (const PrivateUseRun& run : kPrivateUseRuns) {
    int index = TrailIndex(trail) - TrailIndex(uint8_t(run.gbk));
    if (lead == run.gbk >> 8 && index >= 0 && index < run.count)
      return char16_t(run.unicode + index);
  }
  return 0;
}

// The GBK code of a private-use character, or 0.
uint16_t GbkFromPrivateUse(char16_t c) {
  for (const PrivateUseRun& run : kPrivateUseRuns) {
    if (c >= run.unicode && c < run.unicode + run.count)
      return uint16_t((run.gbk & 0xFF00) |
                      TrailByte(TrailIndex(uint8_t(run.gbk)) + c - run.unicode));
  }
  return 0;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == iconv_t(-1))
      throw EncodingError(std::string("no conversion from ") + from + " to " + to);
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Appends the conversion of in to out; on invalid or unconvertible input returns false with
  // the offset in in where conversion stopped.
  bool Append(std::string_view in, std::string& out, size_t& stop) {
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t written = out.size();
    out.resize(written + in.size() * 2 + 16);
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
      out.resize(written);
      stop = size_t(src - in.data());
      return false;
    }
    out.resize(written);
    return true;
  }

 private:
  iconv_t cd_;
};

bool ConvertGbkToUtf16(std::string_view gbk, std::u16string& out, size_t& badOffset) {
  Iconv cd("UTF-16LE", "GBK");
  std::string raw;
  size_t pos = 0, stop = 0;
  while (!cd.Append(gbk.substr(pos), raw, stop)) {
    pos += stop;
    char16_t c =
        pos + 1 < gbk.size() ? PrivateUseFromGbk(uint8_t(gbk[pos]), uint8_t(gbk[pos + 1])) : 0;
    if (c == 0) {
      badOffset = pos;
      return false;
    }
    raw += char(c & 0xFF);
    raw += char(c >> 8);
    pos += 2;
  }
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
  Iconv cd("GBK", "UTF-16LE");
  out.clear();
  size_t pos = 0, stop = 0;
  while (!cd.Append(std::string_view(raw).substr(pos), out, stop)) {
    pos += stop;
    uint16_t code = GbkFromPrivateUse(utf16[pos / 2]);
    if (code == 0) {
      badIndex = pos / 2;
      return false;
    }
    out += char(code >> 8);
    out += char(code & 0xFF);
    pos += 2;
  }
  return true;
}

#endif

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s, Unmappable policy) {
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
    if (!ok) {
      if (policy == Unmappable::Fail)
        throw EncodingError("invalid UTF-8 byte 0x" + Hex(b, 2) + " at byte offset " +
                            std::to_string(i));
      out += char16_t(0xFFFD);
      ++i;
      continue;
    }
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
std::wstring GbkToWide(std::string_view gbk, Unmappable policy) {
  if (policy == Unmappable::Fail) {
    std::u16string utf16 = GbkToUtf16(gbk);
    return std::wstring(utf16.begin(), utf16.end());
  }
  if (gbk.empty()) return {};
  const int n = MultiByteToWideChar(936, 0, gbk.data(), int(gbk.size()), nullptr, 0);
  std::wstring out(size_t(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(936, 0, gbk.data(), int(gbk.size()), out.data(), n);
  return out;
}

std::string WideToGbk(std::wstring_view wide, Unmappable policy) {
  if (policy == Unmappable::Fail) return Utf16ToGbk(std::u16string(wide.begin(), wide.end()));
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(936, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(std::max(n, 0)), '\0');
  if (n > 0)
    WideCharToMultiByte(936, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}
#endif

}  // namespace setupkit
