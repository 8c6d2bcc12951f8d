// The sync folder blacklist and the folder listing are not built yet: each operation
// answers 8 (not supported) until they are.
#include "merrowsdk/merrowmanager/merrow_manager.h"

namespace merrow {

int MerrowManager::get_sync_dir_list(const std::string&, merrow_query_callback, std::int64_t&) { return 8; }
int MerrowManager::set_sync_dir_blacklist(const std::string&) { return 8; }
int MerrowManager::get_sync_dir_blacklist(std::string&) { return 8; }
int MerrowManager::add_sync_dir_blacklist(const std::string&) { return 8; }
int MerrowManager::delete_sync_dir_blacklist(const std::string&) { return 8; }
int MerrowManager::is_file_in_sync_dir_blacklist(const std::string&, bool&) { return 8; }

}  // namespace merrow
