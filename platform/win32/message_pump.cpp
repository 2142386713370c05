#include "platform/win32/message_pump.h"

#include <windows.h>

namespace setupkit {

bool PumpMessages(QuitMessage quit, const MessageFilter& filter) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      if (quit == QuitMessage::Repost) PostQuitMessage(int(msg.wParam));
      return false;
    }
    if (filter && filter(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

}  // namespace setupkit
