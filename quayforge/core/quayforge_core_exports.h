#pragma once

// Small exports of the kernel core: sleep, tray sound, browser extension, push channel
// callbacks, offline bundles, co-work and sound transcription.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef QUAYFORGE_EXPORT
#define QUAYFORGE_EXPORT __attribute__((visibility("default")))
#endif

typedef void (*quayforge_text_callback)(const char* text);
typedef void (*quayforge_heartbeat_callback)(int state);
typedef void (*quayforge_push_message_callback)(int type, const char* text, int length);

// Always 0.
QUAYFORGE_EXPORT int quayforge_is_lirra_browser_running(void);
// false keeps the machine from idle sleep, true allows it again; 0, or 2 when refused.
QUAYFORGE_EXPORT int quayforge_set_enable_sleep(bool enable);
// Plays "<n>.wav" of the resource folder: 0 played, 2 not played, 7 no such file.
QUAYFORGE_EXPORT int quayforge_play_tray_sound(int number);
// The size of a local file, answered later to the callback.
QUAYFORGE_EXPORT int quayforge_get_file_size(const char* local_path, quayforge_text_callback callback);
// Browser kind 1 is the one served; the status is 0 no profile, 1 no extension, 2 installed.
QUAYFORGE_EXPORT int quayforge_get_extension_status(int browser_type, int* status);
QUAYFORGE_EXPORT int quayforge_install_browser_extension(int browser_type);
// Starts the browser of kind 1; other kinds do nothing. Always 0.
QUAYFORGE_EXPORT int quayforge_open_browser(int browser_type);
QUAYFORGE_EXPORT int quayforge_register_heartbeat_callback(quayforge_heartbeat_callback callback);
QUAYFORGE_EXPORT int quayforge_register_push_message_callback(quayforge_push_message_callback callback);
// The offline bundle's folder (release with quayforge_free), or null with length 0.
QUAYFORGE_EXPORT char* quayforge_get_offline_bundle_path(int bundle_type, int* length);
// Starts the query of the user's shared-space information; always 0.
QUAYFORGE_EXPORT int quayforge_get_cowork_info(void);
// Sound transcription: two host callbacks under one handle, and the upload of the audio
// files a request JSON lists.
QUAYFORGE_EXPORT int quayforge_audio_trans_register_callback(quayforge_text_callback progress,
                                                             quayforge_text_callback result, int* handle);
QUAYFORGE_EXPORT int quayforge_audio_trans_unregister_callback(int handle);
QUAYFORGE_EXPORT int quayforge_audio_trans_upload(const char* text, const char* request_json);

#ifdef __cplusplus
}
#endif
