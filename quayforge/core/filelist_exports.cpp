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
