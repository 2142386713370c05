#pragma once
// The one loop that keeps a thread's windows alive during long work and waits.

namespace setupkit {

// What becomes of a quit message met while pumping.
enum class QuitMessage {
  // Posted again, so the application's own message loop still ends on it.
  Repost,
  // Taken out of the queue: for a program that has no such loop yet, where a quit left queued
  // would end the first modal loop it starts later and wake every wait at once.
  Drop,
};

// Dispatches the calling thread's pending window messages, up to a quit message. False when a
// quit came: the caller stops waiting.
bool PumpMessages(QuitMessage quit = QuitMessage::Repost);

}  // namespace setupkit
