// Exports answered by the file lists.
#include <string>

#include "base/browser_code.h"
#include "base/internal_log.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/filelist/file_list_manager.h"
#include "quayforge/filelist/file_list_manager_registry.h"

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
