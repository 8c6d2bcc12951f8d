#pragma once

// Messages towards the product's other processes, and the video IPC channel.
#ifdef __cplusplus
extern "C" {
#endif

// Called by the video IPC library on a thread of its own choosing.
typedef void (*quayforge_video_ipc_message_callback)(const char* message, int length, void* user_data);

QUAYFORGE_EXPORT int quayforge_call_ipc_logout(void);
QUAYFORGE_EXPORT int quayforge_call_ipc_logout_with_error_code(int code);
// Type 16 also stops the personal sync engine.
QUAYFORGE_EXPORT int quayforge_action_message(int type, const char* message);
QUAYFORGE_EXPORT int quayforge_call_ipc_exit(void);
QUAYFORGE_EXPORT int quayforge_lock_app(void);

// 0 sent, 1 library missing or failed, 5, 7 or 9 as the library answers.
QUAYFORGE_EXPORT int quayforge_video_ipc_send_message(const char* message);
QUAYFORGE_EXPORT void quayforge_video_ipc_set_message_callback(quayforge_video_ipc_message_callback callback,
                                                               void* user_data);
// The library's status; 0 when it cannot be reached.
QUAYFORGE_EXPORT int quayforge_video_ipc_get_status(void);

#ifdef __cplusplus
}
#endif
