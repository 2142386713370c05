/* The exports of Media.dll, the background-music player. Plain C with the stdcall convention, so
   any module of the process can call them with its own runtime.

   The player hands the file to the Windows media control interface, which chooses the device by
   the file's extension. One player at a time: StartPlay replaces the one before.

   All three exports belong to one thread, the one whose window messages carry the end of
   playback: OnEnd is called from that thread's message dispatch, never from another thread. */
#ifndef SETUPKIT_MEDIA_H
#define SETUPKIT_MEDIA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
#define MEDIA_CALL __stdcall
#else
#define MEDIA_CALL
#endif

/* Called once when the file has played to its end, after the player closed its device; player
   identifies the player that ended. Not called after StopPlay. */
typedef void(MEDIA_CALL* MediaOnEnd)(void* context, void* player);

/* Starts playing FileName (GBK, zero-terminated) once through; OnEnd may be null. Returns 0, else
   the failure's code, and MediaLastError tells it: an HRESULT when the file cannot be read, the
   media control's error number when it cannot open or play it (text "%d - %s"). A failure
   leaves no player. */
typedef int32_t(MEDIA_CALL* StartPlayFn)(const char* FileName, MediaOnEnd OnEnd, void* context);
/* Continues the player if its device is paused; else does nothing. */
typedef int32_t(MEDIA_CALL* ResumeFn)(void);
/* Stops the player at once, closes its device and frees it; nothing when there is none. */
typedef int32_t(MEDIA_CALL* StopPlayFn)(void);

/* The outcome of the calling thread's last export call: 0 and "" after a success. text, when not
   null, receives the GBK message, valid until the thread's next call. */
typedef int32_t(MEDIA_CALL* MediaLastErrorFn)(const char** text);

#ifdef __cplusplus
}
#endif

#endif /* SETUPKIT_MEDIA_H */
