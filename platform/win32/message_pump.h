#pragma once
// The one loop that keeps a thread's windows alive during long work and waits.
#include <functional>

struct tagMSG;

namespace setupkit {

// What becomes of a quit message met while pumping.
enum class QuitMessage {
  // Posted again, so the application's own message loop still ends on it.
  Repost,
  // Taken out of the queue: for a program that has no such loop yet, where a quit left queued
  // would end the first modal loop it starts later and wake every wait at once.
  Drop,
};

// Takes a message before it is translated; true when it handled it (a dialog's keys).
using MessageFilter = std::function<bool(tagMSG&)>;

// Dispatches the calling thread's pending window messages, up to a quit message. False when a
// quit came: the caller stops waiting.
bool PumpMessages(QuitMessage quit = QuitMessage::Repost, const MessageFilter& filter = nullptr);

}  // namespace setupkit
