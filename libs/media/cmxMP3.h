#pragma once
// The player behind Media.dll: one file handed to the media control interface, played once
// through with the end reported to a hidden window of the calling thread.
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "abi/media.h"

namespace setupkit {

// A media-control command failed: its error number and "%d - %s" with the system's text.
class eMciDeviceError : public std::runtime_error {
 public:
  explicit eMciDeviceError(MCIERROR error);
  int32_t code() const { return code_; }

 private:
  int32_t code_;
};

// The file cannot be opened for reading; result is an HRESULT.
class EFOpenError : public std::runtime_error {
 public:
  EFOpenError(int32_t result, const std::string& message)
      : std::runtime_error(message), result_(result) {}
  int32_t result() const { return result_; }

 private:
  int32_t result_;
};

class TcmxMP3 {
 public:
  // Checks that the file reads and that the media control opens it, then makes the window.
  // FileName is GBK.
  explicit TcmxMP3(std::string FileName);
  // Closes a device still open, errors ignored, and destroys the window.
  ~TcmxMP3();
  TcmxMP3(const TcmxMP3&) = delete;
  TcmxMP3& operator=(const TcmxMP3&) = delete;

  void SetOnEnd(MediaOnEnd handler, void* context) {
    FOnEnd = handler;
    FOnEndContext = context;
  }
  // From the start of the file, with the end notified to the window.
  void Play();
  // Continues a paused device; anything else is left as it is.
  void Resume();
  // Stops at once and closes the device; nothing when none is open.
  void Stop();
  bool DeviceOpen() const { return FDeviceId != 0; }

 private:
  void Open();
  void Close();
  void Send(UINT message, DWORD_PTR flags, void* parameters);
  void PlayedToEnd();
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::string FFileName;
  std::wstring FWideName;
  MCIDEVICEID FDeviceId = 0;
  HWND FWindow = nullptr;
  MediaOnEnd FOnEnd = nullptr;
  void* FOnEndContext = nullptr;
};

}  // namespace setupkit
