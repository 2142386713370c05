// Media.dll: the setup's background music. StartPlay, Resume and StopPlay over one player, and
// the query that tells their caller how the last one ended. No exception leaves an export.
#include <windows.h>

#include <memory>
#include <new>
#include <type_traits>

#include "abi/media.h"
#include "common/export_guard.h"
#include "libs/media/cmxMP3.h"

namespace setupkit {
namespace {

// The current player. Calls come from one thread (the one owning the player's window).
std::unique_ptr<TcmxMP3>& CurrentPlayer() {
  static std::unique_ptr<TcmxMP3> player;
  return player;
}

int32_t Guarded(const auto& body) {
  return GuardExport(
      body,
      [](std::exception_ptr error) -> ExportFailure {
        try {
          std::rethrow_exception(error);
        } catch (const eMciDeviceError& e) {
          return {e.code(), e.what()};
        } catch (const EFOpenError& e) {
          return {e.result(), e.what()};
        } catch (const std::bad_alloc&) {
          return {E_OUTOFMEMORY, "out of memory"};
        } catch (const std::exception& e) {
          return {E_FAIL, e.what()};
        }
      },
      E_FAIL);
}

// Frees the current player, stopping it first; the player is gone even when stopping fails.
void FreePlayer() {
  std::unique_ptr<TcmxMP3> player = std::move(CurrentPlayer());
  if (player) player->Stop();
}

}  // namespace
}  // namespace setupkit

extern "C" {

__declspec(dllexport) int32_t MEDIA_CALL
    StartPlay(const char* FileName, MediaOnEnd OnEnd, void* context) {
  return setupkit::Guarded([&] {
    try {
      setupkit::FreePlayer();
    } catch (const setupkit::eMciDeviceError&) {
      // The old music is gone either way; the new one still starts.
    }
    if (!FileName) throw setupkit::EFOpenError(E_INVALIDARG, "no file name");
    auto player = std::make_unique<setupkit::TcmxMP3>(FileName);
    player->SetOnEnd(OnEnd, context);
    player->Play();
    setupkit::CurrentPlayer() = std::move(player);
  });
}

__declspec(dllexport) int32_t MEDIA_CALL Resume() {
  return setupkit::Guarded([] {
    if (auto& player = setupkit::CurrentPlayer()) player->Resume();
  });
}

__declspec(dllexport) int32_t MEDIA_CALL StopPlay() {
  return setupkit::Guarded([] { setupkit::FreePlayer(); });
}

__declspec(dllexport) int32_t MEDIA_CALL MediaLastError(const char** text) {
  const setupkit::ExportOutcome& last = setupkit::LastExportOutcome();
  if (text) *text = last.text;
  return last.result;
}

}  // extern "C"

// The exports match the types callers look them up with.
static_assert(std::is_same_v<decltype(&StartPlay), StartPlayFn>);
static_assert(std::is_same_v<decltype(&Resume), ResumeFn>);
static_assert(std::is_same_v<decltype(&StopPlay), StopPlayFn>);
static_assert(std::is_same_v<decltype(&MediaLastError), MediaLastErrorFn>);
