#include "platform/win32/wide_text.h"

#include <windows.h>

namespace setupkit::win32_text {

namespace {
constexpr UINT kGbk = 936;
}

std::wstring GbkToWide(std::string_view gbk) {
  if (gbk.empty()) return {};
  const int n = MultiByteToWideChar(kGbk, 0, gbk.data(), int(gbk.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(kGbk, 0, gbk.data(), int(gbk.size()), out.data(), n);
  return out;
}

std::string WideToGbk(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(kGbk, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(kGbk, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace setupkit::win32_text
