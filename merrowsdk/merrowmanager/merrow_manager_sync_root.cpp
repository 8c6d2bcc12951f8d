// Setting and moving the sync root; custom sync folders.
#include "merrowsdk/merrowmanager/merrow_manager.h"

namespace merrow {

int MerrowManager::set_sync_dir_info(const std::string&, merrow_set_dir_callback) { return 8; }
int MerrowManager::get_sync_dir_info(const std::string&, std::string&) { return 8; }
int MerrowManager::add_sync_custom_files(const std::string&, merrow_query_callback, std::int64_t&) { return 8; }
int MerrowManager::delete_sync_custom_files(const std::string&, merrow_query_callback, std::int64_t&) { return 8; }
int MerrowManager::merrow_refresh_custom_sync_dir() { return 8; }
int MerrowManager::reset_sync_data_base() { return 8; }
int MerrowManager::get_file_record(int, int, std::int64_t&, merrow_query_callback) { return 8; }
int MerrowManager::cb_workSpace_query_file_record(std::int64_t, int, const boost::property_tree::ptree&) { return 0; }

}  // namespace merrow
