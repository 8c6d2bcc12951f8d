#pragma once

// Window, system and telemetry services for the host, the web game centre, reports, the image
// viewer and server-file lookups by path.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*quayforge_fsid_callback)(int error, const char* json);
typedef void (*quayforge_file_meta_callback)(int64_t cookie, int error, const char* json);

// {"hwnd": <handle>, "is_hide": <bool, default true>}: 0, 2 (refused or unreadable) or 7.
QUAYFORGE_EXPORT int quayforge_hide_taskbar(const char* json);
// level: 16 trace, 32 information, 48 warning, 64 error.
QUAYFORGE_EXPORT int quayforge_kallun_log(int level, const char* category, const char* text, const char* extra);
QUAYFORGE_EXPORT int64_t quayforge_kallun_logid(void);
QUAYFORGE_EXPORT int quayforge_restart_local_file_view(int flag);
QUAYFORGE_EXPORT int quayforge_shutdown_system(void);
QUAYFORGE_EXPORT int quayforge_refresh_device_status(void);

// Web game centre.
QUAYFORGE_EXPORT int quayforge_create_game_desktop_short_cut(const char* name, const char* game_url,
                                                             const char* icon_url);
QUAYFORGE_EXPORT int quayforge_handle_game_download_complete(const char* first, uint64_t size, const char* third,
                                                             const char* fourth);
QUAYFORGE_EXPORT int quayforge_game_can_download(const char* text);
QUAYFORGE_EXPORT int quayforge_game_center_switch_page(const char* first, const char* second);
QUAYFORGE_EXPORT int quayforge_game_center_close_page(const char* text);
QUAYFORGE_EXPORT int quayforge_game_center_close_all(void);
QUAYFORGE_EXPORT int quayforge_game_center_update_hwnd_size(const char* text);
QUAYFORGE_EXPORT int quayforge_game_center_has_embed_game(const char* text);

QUAYFORGE_EXPORT int quayforge_hide_cursor(int hide);
QUAYFORGE_EXPORT int quayforge_log_instant_report(void);
// Windows-only host calls: nothing happens on this platform.
QUAYFORGE_EXPORT int quayforge_choose_win_local_files(int first, int second, void* result);
QUAYFORGE_EXPORT int quayforge_jump_to_web_win(void* argument);
QUAYFORGE_EXPORT int quayforge_cumbrel_upgrade_notify(void);
QUAYFORGE_EXPORT int quayforge_server_path_query_fsid(const char* server_paths, quayforge_fsid_callback callback);
QUAYFORGE_EXPORT int quayforge_file_usage_report(int64_t file_id, int64_t time);
QUAYFORGE_EXPORT int quayforge_create_folder_desktop_shortcut(void);
QUAYFORGE_EXPORT int quayforge_ocpc_report(const char* click_id, int kind);
QUAYFORGE_EXPORT int quayforge_preview_image(const char* space_id, const char* param);
QUAYFORGE_EXPORT int quayforge_get_file_meta_by_paths(int64_t* cookie, const char* server_paths,
                                                      quayforge_file_meta_callback callback);

#ifdef __cplusplus
}
#endif
