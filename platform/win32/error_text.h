#pragma once
// The system's text for an error code, for every Windows module and program of ours; callers need
// not see <windows.h>.
#include <cstdint>
#include <string>

namespace setupkit {

// What the system says for a Win32 error number or an HRESULT, without the trailing line break and
// full stop, as it is quoted inside a sentence; "Error N" (an HRESULT: "Error 0xHHHHHHHH") when
// the system has no text for it.
std::wstring SystemErrorTextWide(uint32_t code);
// The same in GBK; a text GBK cannot hold (a system language without it) gives the number instead.
std::string SystemErrorText(uint32_t code);

}  // namespace setupkit
