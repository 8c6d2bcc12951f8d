#include "quayforge/filelist/personal/personal_file_list_manager.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/base_processor.h"
#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/timer/async_timer.h"
#include "base/util/setting_accessors.h"
#include "quayforge/filelist/personal/cache/personal_file_list_cache.h"
#include "quayforge/filelist/personal/cache/personal_file_list_database.h"
#include "quayforge/utility/workspace_utility.h"

namespace filelist {

PersonalFileListManager::PersonalFileListManager() = default;

PersonalFileListManager::~PersonalFileListManager() = default;

BrowserCode PersonalFileListManager::init_internal_state(const std::string& folder) {
    if (!BASE_CHECK(!folder.empty())) return 7;
    auto cache = boost::make_shared<PersonalFileListCache>();
    if (!BASE_CHECK(cache)) return 6;
    {
        boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
        set_file_list_cache(cache);
    }
    BrowserCode code = cache->initialize((folder + kCacheFileName).c_str());
    if (!BASE_CHECK(code == 0)) return code;
    // The request cookie counter runs on across logins: a reply still on its way for the
    // previous session can never carry the cookie of a new request.
    code = load_stored_cursors();
    if (!BASE_CHECK(code == 0)) return code;
    return 0;
}

BrowserCode PersonalFileListManager::clear_internal_state() {
    (void)FileListManager::clear_internal_state();
    return 0;
}

bool PersonalFileListManager::workspace_in_use(int space) {
    if (space != kFileSpaceWorkspace) return true;
    bool used = false;
    (void)tolmera::workspace::utility::is_workspace_used_all_thread(used);
    return used;
}

BrowserCode PersonalFileListManager::refresh_cache(int space, FileDiffSourceType source, int delay) {
    if (!workspace_in_use(space)) return 0;
    return FileListManager::refresh_cache(space, source, delay);
}

BrowserCode PersonalFileListManager::refresh_cache_now(int space, FileDiffSourceType source) {
    if (!workspace_in_use(space)) return 0;
    return FileListManager::refresh_cache_now(space, source);
}

BrowserCode PersonalFileListManager::refresh_cache_one_shot(int space, FileDiffSourceType) {
    std::int32_t delay = 5;
    (void)base::util::get_app_setting_value_by_key("application", "file_operate_diff_interval", delay);
    if (delay < 1) return 0;
    const auto cache = file_list_cache();
    if (!BASE_CHECK(cache)) return 5;
    const BrowserCode code = cache->invalid_cache(space);
    if (!BASE_CHECK(code == 0)) return code;
    // Several operations within the delay give one check at the end of the last delay.
    (void)stop_refresh_file_diff_one_shot_timer();
    const BrowserCode armed = start_refresh_file_diff_one_shot_timer(delay);
    if (!BASE_CHECK(armed == 0)) return armed;
    return 0;
}

bool PersonalFileListManager::is_workspace_file(const std::string& path) {
    return tolmera::workspace::utility::is_workspace_file(path);
}

// One classification for the manager and the cache: the root itself or a path below it.
int PersonalFileListManager::get_file_space_type(const std::string& path) {
    return PersonalFileListDatabase::space_of(path);
}

bool PersonalFileListManager::need_init_workspace(const std::string& path) {
    if (!tolmera::workspace::utility::is_workspace_root_dir(path)) return false;
    bool used = false;
    (void)tolmera::workspace::utility::is_workspace_used(used);
    return !used;
}

BrowserCode PersonalFileListManager::fetch_category_list_logic_thread(std::string, int, int, int, Category, bool,
                                                                      long long, FileListCallback) {
    return 8;
}

BrowserCode PersonalFileListManager::ent_tag_list_logic_thread(int, int, std::int64_t, int, bool, long long,
                                                               FileListCallback) {
    return 8;
}

}  // namespace filelist
