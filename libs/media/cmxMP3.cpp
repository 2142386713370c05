#include "libs/media/cmxMP3.h"

#include <cstdio>

#include "common/encoding.h"
#include "platform/win32/error_text.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace setupkit {
namespace {

constexpr wchar_t kWindowClass[] = L"setupkit.TcmxMP3";

HINSTANCE ThisModule() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

std::string MciErrorText(MCIERROR error) {
  wchar_t buffer[4096] = {};
  std::string text = "Unknown error code";
  if (mciGetErrorStringW(error, buffer, 4096) && buffer[0]) {
    try {
      text = WideToGbk(buffer);
    } catch (const EncodingError&) {
      // A system language GBK cannot hold: the number still tells what failed.
    }
  }
  char number[16];
  std::snprintf(number, sizeof number, "%lu - ", static_cast<unsigned long>(error));
  return number + text;
}

}  // namespace

eMciDeviceError::eMciDeviceError(MCIERROR error)
    : std::runtime_error(MciErrorText(error)), code_(int32_t(error)) {}

TcmxMP3::TcmxMP3(std::string FileName)
    : FFileName(std::move(FileName)), FWideName(GbkToWide(FFileName)) {
  HANDLE file = CreateFileW(FWideName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    throw EFOpenError(HRESULT_FROM_WIN32(error),
                      "Cannot open file \"" + FFileName + "\". " + SystemErrorText(error));
  }
  CloseHandle(file);
  Open();
  Close();

  // One player at a time, so the class lives as long as the player: none is left behind
  // pointing into this module once it is unloaded.
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.hInstance = ThisModule();
  windowClass.lpszClassName = kWindowClass;
  windowClass.lpfnWndProc = &WindowProc;
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw EFOpenError(HRESULT_FROM_WIN32(GetLastError()), "cannot register the player's window");
  // A window of this thread, never shown: the end of playback arrives with its messages.
  FWindow = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            ThisModule(), nullptr);
  if (!FWindow) {
    const DWORD error = GetLastError();
    UnregisterClassW(kWindowClass, ThisModule());
    throw EFOpenError(HRESULT_FROM_WIN32(error), "cannot create the player's window");
  }
  SetWindowLongPtrW(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TcmxMP3::~TcmxMP3() {
  try {
    Close();
  } catch (...) {
  }
  DestroyWindow(FWindow);
  UnregisterClassW(kWindowClass, ThisModule());
}

void TcmxMP3::Send(UINT message, DWORD_PTR flags, void* parameters) {
  if (MCIERROR error =
          mciSendCommandW(FDeviceId, message, flags, reinterpret_cast<DWORD_PTR>(parameters)))
    throw eMciDeviceError(error);
}

void TcmxMP3::Open() {
  if (FDeviceId) return;
  MCI_OPEN_PARMSW parameters = {};
  parameters.lpstrElementName = FWideName.c_str();
  // No device type: the system chooses it by the file's extension.
  const DWORD_PTR flags = MCI_WAIT | MCI_OPEN_ELEMENT;
  MCIERROR error = mciSendCommandW(0, MCI_OPEN, flags | MCI_OPEN_SHAREABLE,
                                   reinterpret_cast<DWORD_PTR>(&parameters));
  // The wave-audio device refuses to be opened shareable; it plays when opened alone.
  if (error == MCIERR_UNSUPPORTED_FUNCTION)
    error = mciSendCommandW(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&parameters));
  if (error) throw eMciDeviceError(error);
  FDeviceId = parameters.wDeviceID;
}

void TcmxMP3::Close() {
  if (!FDeviceId) return;
  MCI_GENERIC_PARMS parameters = {};
  const MCIDEVICEID device = FDeviceId;
  // Counted as closed even when closing fails, so the end is reported only once.
  FDeviceId = 0;
  if (MCIERROR error =
          mciSendCommandW(device, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&parameters)))
    throw eMciDeviceError(error);
}

void TcmxMP3::Play() {
  Open();
  MCI_PLAY_PARMS parameters = {};
  parameters.dwCallback = reinterpret_cast<DWORD_PTR>(FWindow);
  parameters.dwFrom = 0;
  try {
    Send(MCI_PLAY, MCI_NOTIFY | MCI_FROM, &parameters);
  } catch (const eMciDeviceError&) {
    try {
      Close();
    } catch (const eMciDeviceError&) {
    }
    throw;
  }
}

void TcmxMP3::Resume() {
  if (!FDeviceId) return;
  MCI_STATUS_PARMS status = {};
  status.dwItem = MCI_STATUS_MODE;
  Send(MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, &status);
  if (status.dwReturn != MCI_MODE_PAUSE) return;
  MCI_GENERIC_PARMS parameters = {};
  Send(MCI_RESUME, 0, &parameters);
}

void TcmxMP3::Stop() {
  if (!FDeviceId) return;
  MCI_GENERIC_PARMS parameters = {};
  try {
    Send(MCI_STOP, 0, &parameters);
  } catch (const eMciDeviceError&) {
    try {
      Close();
    } catch (const eMciDeviceError&) {
    }
    throw;
  }
  Close();
}

void TcmxMP3::PlayedToEnd() {
  try {
    Stop();
  } catch (...) {
    // The device is counted closed either way; the end is still reported.
  }
  // The handler may free this player (StopPlay) or start another one: nothing of it is used
  // after the call.
  if (MediaOnEnd handler = FOnEnd) handler(FOnEndContext, this);
}

LRESULT CALLBACK TcmxMP3::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == MM_MCINOTIFY) {
    auto* player = reinterpret_cast<TcmxMP3*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The device id in lParam is not checked: some devices send 0 there (Wine's MPEG device).
    // A player plays once, so the only success it can be told is the end of that play.
    if (player && wParam == MCI_NOTIFY_SUCCESSFUL && player->FDeviceId) player->PlayedToEnd();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace setupkit
