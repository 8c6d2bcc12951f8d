#pragma once

// The personal space ("0") and enterprise spaces.
#ifdef __cplusplus
extern "C" {
#endif

// Moves every per-space manager to the space; the first failing step's code, 0 when all
// steps succeeded, 7 for a null or empty id, 5 before start-up.
QUAYFORGE_EXPORT int quayforge_switch_enterprise_space(const char* space_id);
QUAYFORGE_EXPORT int quayforge_set_desktop_alias(int flag);
QUAYFORGE_EXPORT int quayforge_set_enterprise_info(const char* json);
QUAYFORGE_EXPORT int quayforge_ent_restart_error_backup(const char* folder);

#ifdef __cplusplus
}
#endif
