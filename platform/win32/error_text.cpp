#include "platform/win32/error_text.h"

#include <windows.h>

#include "common/encoding.h"

namespace setupkit {
namespace {

std::wstring CodeText(uint32_t code) {
  // Codes with the severity bit are HRESULTs, which read best in hex.
  if (!(code & 0x80000000u)) return L"Error " + std::to_wstring(code);
  std::wstring text = L"Error 0x";
  for (int shift = 28; shift >= 0; shift -= 4) text += L"0123456789ABCDEF"[(code >> shift) & 0xF];
  return text;
}

}  // namespace

std::wstring SystemErrorTextWide(uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = buffer ? std::wstring(buffer, length) : std::wstring();
  LocalFree(buffer);
  while (!text.empty() && (text.back() <= L' ' || text.back() == L'.')) text.pop_back();
  return text.empty() ? CodeText(code) : text;
}

std::string SystemErrorText(uint32_t code) {
  const std::wstring text = SystemErrorTextWide(code);
  try {
    return WideToGbk(text);
  } catch (const EncodingError&) {
    return WideToGbk(CodeText(code));
  }
}

}  // namespace setupkit
