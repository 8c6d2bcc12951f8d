// Exports answered by the file lists.
#include <string>

#include "base/browser_code.h"
#include "base/internal_log.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/filelist/file_list_manager.h"
#include "quayforge/filelist/file_list_manager_registry.h"
#include "quayforge/filelist/personal/personal_file_list_manager.h"

int quayforge_is_cache_valid(int space_type, const char* cid, bool* valid) {
    if (!BASE_CHECK(cid != nullptr)) return 7;
    if (!BASE_CHECK(valid != nullptr)) return 7;
    // Any id but "0" is the enterprise list's open space; the id itself is not passed on.
    const auto manager = std::string(cid) == "0" ? get_personal_filelistmanager() : get_enterprise_filelistmanager();
    if (!manager) {
        *valid = false;
        return 5;
    }
    *valid = manager->is_cache_valid(space_type);
    return 0;
}

// Path look-ups of the personal file list; the host's callback gets the JSON answer.
int quayforge_server_path_query_fsid(const char* server_paths, quayforge_fsid_callback callback) {
    if (!BASE_CHECK(server_paths != nullptr) || !BASE_CHECK(callback != nullptr)) return 7;
    const auto manager = get_personal_filelistmanager();
    if (!BASE_CHECK(manager)) return 7;
    return manager->server_path_query_fsid(server_paths, callback);
}

int quayforge_get_file_meta_by_paths(int64_t* cookie, const char* server_paths, quayforge_file_meta_callback callback) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(server_paths != nullptr) || !BASE_CHECK(callback != nullptr)) {
        return 7;
    }
    const auto manager = get_personal_filelistmanager();
    if (!BASE_CHECK(manager)) return 7;
    long long id = 0;
    const int code = manager->get_file_meta_by_paths(&id, server_paths, callback);
    if (code == 0) *cookie = id;
    return code;
}

namespace {

bool text_present(const char* text) { return text != nullptr && *text != '\0'; }

// The listing of the personal space. The transfer manager, which keeps the host's current
// folder, is not part of this kernel: the current-folder notice is skipped as for a missing one.
int fetch_personal_list(const char* cid, const char* path, int start, int count, int sort, bool descending,
                        long long* cookie, quayforge_list_callback callback) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(callback != nullptr) || !BASE_CHECK(text_present(cid)) ||
        !BASE_CHECK(text_present(path))) {
        return 7;
    }
    // The enterprise file list does not run in this kernel.
    if (std::string(cid) != "0") return 5;
    const auto manager = get_personal_filelistmanager();
    if (!manager) return 5;
    return manager->fetch_file_list(std::string(path), start, count, sort, descending, cookie, callback);
}

}  // namespace

int quayforge_fetch_file_list(const char* cid, const char* path, int start, int count, int sort, bool descending,
                              long long* cookie, quayforge_list_callback callback) {
    return fetch_personal_list(cid, path, start, count, sort, descending, cookie, callback);
}

int quayforge_fetch_file_list_without_touch_cur_path(const char* cid, const char* path, int start, int count,
                                                     int sort, bool descending, long long* cookie,
                                                     quayforge_list_callback callback) {
    return fetch_personal_list(cid, path, start, count, sort, descending, cookie, callback);
}

int quayforge_fetch_folder_list(const char* cid, const char* path, int start, int count, int sort, bool descending,
                                long long* cookie, quayforge_list_callback callback) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(text_present(cid)) || !BASE_CHECK(text_present(path))) return 7;
    if (std::string(cid) != "0") return 8;
    const auto manager = get_personal_filelistmanager();
    if (!manager) return 5;
    return manager->fetch_folder_list(std::string(path), start, count, sort, descending, cookie, callback);
}

int quayforge_fetch_file_list_by_category(const char* cid, const char* category, const char* options, int start,
                                          int count, int sort, bool descending, bool backup_list, long long* cookie,
                                          quayforge_list_callback callback) {
    if (!BASE_CHECK(cookie != nullptr) || !BASE_CHECK(text_present(cid)) || !BASE_CHECK(category != nullptr) ||
        !BASE_CHECK(options != nullptr)) {
        return 7;
    }
    if (std::string(cid) != "0") return 8;
    const auto manager = get_personal_filelistmanager();
    if (!manager) return 5;
    return manager->fetch_file_list_by_category(category, options, start, count, sort, descending, backup_list,
                                                cookie, callback);
}

int quayforge_search_file_list(const char* cid, const char* key_word, const char* search_extra, int search_type,
                               int start, int count, int sort, bool descending, long long* cookie,
                               quayforge_list_callback callback) {
    // The search extra is read as a text: a null one is refused like a missing key word.
    if (!BASE_CHECK(text_present(cid)) || !BASE_CHECK(text_present(key_word)) || !BASE_CHECK(search_extra != nullptr)) {
        return 7;
    }
    if (std::string(cid) != "0") return 5;
    const auto manager = get_personal_filelistmanager();
    if (!manager) return 5;
    return manager->search_file_list(key_word, search_extra, search_type, start, count, sort, descending, cookie,
                                     callback);
}

int quayforge_update_filelist_db(bool remove, const char* items) {
    const auto manager = boost::dynamic_pointer_cast<filelist::PersonalFileListManager>(get_personal_filelistmanager());
    if (!BASE_CHECK(manager)) return 7;
    return manager->update_filelist_db(remove, items);
}
