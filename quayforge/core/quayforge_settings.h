#pragma once

// Settings, parameters, the machine cipher and single-purpose lookups. Texts returned here
// are new zero-terminated arrays the host frees with quayforge_free; their length without
// the terminator goes to *length. A null result means no value.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*quayforge_auth_url_callback)(const char* url);

// Application setting (flag 0: only section "local_info" is written, others answer 7) or
// the signed-in user's personal setting (flag 1: 5 while nobody is signed in).
QUAYFORGE_EXPORT int quayforge_set_setting(int is_personal_setting, const char* section, const char* option,
                                           const char* value);
QUAYFORGE_EXPORT char* quayforge_get_setting(int is_personal_setting, const char* section, const char* option,
                                             int32_t* length);

// Kernel parameters by id: folders, identities, switches and machine facts.
QUAYFORGE_EXPORT char* quayforge_get_param_by_id(int id, int32_t* length);
QUAYFORGE_EXPORT int quayforge_set_param_by_id(int id, const char* value);

// Short texts enciphered for this machine (base64 outside).
QUAYFORGE_EXPORT char* quayforge_encrypt(const char* text, int32_t* length);
QUAYFORGE_EXPORT char* quayforge_decrypt(const char* text, int32_t* length);

QUAYFORGE_EXPORT char* quayforge_get_login_auth_param(const char* tmuss, const char* ptoken, int32_t* length);
// The callback gets the login-authorised form of the URL later, on the network loop.
QUAYFORGE_EXPORT int quayforge_get_auth_url(const char* url, quayforge_auth_url_callback callback);
QUAYFORGE_EXPORT int quayforge_is_invalid_system_sync_path(const char* path, bool* invalid);
QUAYFORGE_EXPORT char* quayforge_get_plessan_value_by_key(const char* key, int32_t* length);

#ifdef __cplusplus
}
#endif
