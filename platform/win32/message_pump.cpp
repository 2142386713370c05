#include "platform/win32/message_pump.h"

#include <windows.h>

namespace setupkit {

bool PumpMessages(QuitMessage quit) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      if (quit == QuitMessage::Repost) PostQuitMessage(int(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

}  // namespace setupkit
