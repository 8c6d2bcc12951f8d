#pragma once

// The kernel library's flat interface for the user-interface host.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUAYFORGE_EXPORT __attribute__((visibility("default")))

typedef void (*quayforge_log_callback)(int level, const char* line);
typedef void (*quayforge_event_callback)(int event_id, const char* json, int length);
typedef void (*quayforge_exit_finished_callback)(int finished);

// Start-up and shutdown. A process may start the kernel again once the exit-finished
// callback of the last shutdown has been called; a start from inside that callback answers 5.
QUAYFORGE_EXPORT int quayforge_global_init(quayforge_log_callback log_callback, quayforge_event_callback event_callback,
                                           const char* command_line);
QUAYFORGE_EXPORT int quayforge_global_uninit(quayforge_exit_finished_callback callback);
QUAYFORGE_EXPORT int quayforge_global_uninit_internal(void);
QUAYFORGE_EXPORT int quayforge_electron_begin_uninit(void);
QUAYFORGE_EXPORT int quayforge_free(char* buffer);
QUAYFORGE_EXPORT int quayforge_get_cmdline(char* text, int length);
QUAYFORGE_EXPORT const char* quayforge_get_version(void);

// Configuration and login state.
QUAYFORGE_EXPORT int quayforge_set_config(int option, const char* json);
QUAYFORGE_EXPORT int quayforge_set_login_state(const char* json);
QUAYFORGE_EXPORT int quayforge_clear_login_state(void);
QUAYFORGE_EXPORT int quayforge_clear_internel_login_state(int for_exit, int keep_login_param);
QUAYFORGE_EXPORT int quayforge_load_local_login_info(void);
QUAYFORGE_EXPORT int quayforge_refresh_cache(int space_type, const char* cid);
QUAYFORGE_EXPORT int quayforge_is_cache_valid(int space_type, const char* cid, bool* valid);
QUAYFORGE_EXPORT int quayforge_refresh_by_type(int type);

// Proxy: kind 0 none, 1 HTTP, 2 SOCKS4, 3 SOCKS5.
QUAYFORGE_EXPORT char* quayforge_get_proxy(int* type, int* port, int* length);
QUAYFORGE_EXPORT int quayforge_set_proxy(int type, const char* host, int port, const char* user,
                                         const char* password);

#ifdef __cplusplus
}
#endif
#include "quayforge/core/quayforge_settings.h"
#include "quayforge/core/quayforge_ipc.h"
#include "quayforge/core/quayforge_seston.h"
#include "quayforge/core/quayforge_http_host.h"
#include "quayforge/core/quayforge_core_exports.h"
#include "quayforge/core/quayforge_space.h"
#include "quayforge/core/quayforge_forwarding.h"
#include "quayforge/core/quayforge_utility.h"
#include "quayforge/core/quayforge_local_file.h"
#include "quayforge/core/quayforge_filelist.h"
