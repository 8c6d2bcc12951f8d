#pragma once

// The video IPC library's flat interface, shared by the library (libsorvel.so) and the kernel
// code that binds it by symbol name (library id 1011).
//
// The channel joins the kernel's process and the video player's over Unix datagram sockets
// in one folder: the environment variable SORVEL_CHANNEL_DIR names it, the kernel's end binds
// "kernel.sock" there and sends to "player.sock". One datagram is one message. Messages that
// arrive reach the installed callback on the library's own receive thread.

#define SORVEL_CHANNEL_DIR_ENV "SORVEL_CHANNEL_DIR"
#define SORVEL_KERNEL_SOCKET "kernel.sock"
#define SORVEL_PLAYER_SOCKET "player.sock"
#define SORVEL_MAX_MESSAGE 65536

// Answers: 0 done, -1 the player's end cannot be reached, -2 a bad argument, -3 not started,
// -4 the player's end does not take more now.
#define SORVEL_OK 0
#define SORVEL_UNREACHABLE -1
#define SORVEL_BAD_ARGUMENT -2
#define SORVEL_NOT_STARTED -3
#define SORVEL_BUSY -4

// Status: not started, started without a player's end, the player's end is there.
#define SORVEL_STATUS_STOPPED 0
#define SORVEL_STATUS_WAITING 1
#define SORVEL_STATUS_CONNECTED 2

extern "C" {

typedef void (*SorvelMessageCallback)(const char* message, int length, void* user_data);

// Mode 1 (normal start) or 2 (video-player start); a second start changes nothing.
int video_mojo_ipc_sdk_initialize(int mode);
int video_mojo_ipc_sdk_uninitialize(void);
int video_mojo_ipc_sdk_send_message(const char* message);
// A null callback stops the delivery.
void video_mojo_ipc_sdk_set_message_callback(SorvelMessageCallback callback, void* user_data);
int video_mojo_ipc_sdk_get_status(void);

}
