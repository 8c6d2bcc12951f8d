#pragma once

// File listings and searches of the personal space. Callbacks arrive on the kernel's logic
// loop; the texts they receive belong to the kernel and live only for the call.
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef QUAYFORGE_EXPORT
#define QUAYFORGE_EXPORT __attribute__((visibility("default")))
#endif

// Items as a JSON array text and its length, the item count, an error message and its
// length, the low 32 bits of the request cookie, the error code and whether more follow.
typedef void (*quayforge_list_callback)(const char* json, int json_length, int item_count, const char* message,
                                        int message_length, int cookie, int error, bool has_more);

// Enterprise id "0" is the personal space. 0 with the cookie written, 7 bad argument, 5 no
// file list, 8 a space these calls do not serve.
QUAYFORGE_EXPORT int quayforge_fetch_file_list(const char* cid, const char* path, int start, int count, int sort,
                                               bool descending, long long* cookie, quayforge_list_callback callback);
QUAYFORGE_EXPORT int quayforge_fetch_file_list_without_touch_cur_path(const char* cid, const char* path, int start,
                                                                      int count, int sort, bool descending,
                                                                      long long* cookie,
                                                                      quayforge_list_callback callback);
QUAYFORGE_EXPORT int quayforge_fetch_folder_list(const char* cid, const char* path, int start, int count, int sort,
                                                 bool descending, long long* cookie,
                                                 quayforge_list_callback callback);
QUAYFORGE_EXPORT int quayforge_fetch_file_list_by_category(const char* cid, const char* category,
                                                           const char* options, int start, int count, int sort,
                                                           bool descending, bool backup_list, long long* cookie,
                                                           quayforge_list_callback callback);
// Search type 1 searches the local cache, 2 the service.
QUAYFORGE_EXPORT int quayforge_search_file_list(const char* cid, const char* key_word, const char* search_extra,
                                                int search_type, int start, int count, int sort, bool descending,
                                                long long* cookie, quayforge_list_callback callback);
// Removes the items of the JSON array (each with "server_path" and "is_dir") from the cache.
QUAYFORGE_EXPORT int quayforge_update_filelist_db(bool remove, const char* items);

#ifdef __cplusplus
}
#endif
