// The personal edition's own sync folder set-up and flow query are not built yet: each
// operation answers 8 (not supported) until they are.
#include "merrowsdk/merrowmanager/merrow_manager.h"

namespace merrow {

int MerrowManager::set_new_sync_dir_info(const std::string&, merrow_new_dir_callback) { return 8; }
int MerrowManager::change_sync_dir_info(const std::string&, const std::string&, merrow_new_dir_callback) { return 8; }
int MerrowManager::refresh_flowinfo() { return 8; }

}  // namespace merrow
