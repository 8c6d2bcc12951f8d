// Changes of the personal cache from outside a diff: removals the host knows of, usage tags.
#include "quayforge/filelist/personal/personal_file_list_manager.h"

#include <boost/bind/bind.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/util/json_bounds.h"
#include "base/util/ptree_json.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/utility/peer_managers.h"

namespace filelist {

namespace {

// A removal request names at most this many items; larger texts are refused unread.
constexpr size_t kMaxRemovalText = 16 * 1024 * 1024;

}  // namespace

BrowserCode PersonalFileListManager::update_filelist_db(bool remove, const char* text) {
    if (!BASE_CHECK(text != nullptr)) return 7;
    base::messageloop::post_logic_task(boost::bind(&PersonalFileListManager::process_filelist_db_logic_thread,
                                                   boost::static_pointer_cast<PersonalFileListManager>(
                                                       shared_from_this()),
                                                   remove, std::string(text)));
    return 0;
}

BrowserCode PersonalFileListManager::process_filelist_db_logic_thread(bool remove, std::string text) {
    // The cache is about to differ from what the diffs made: the next consistency report says so.
    if (auto report = utility::peers::get_diff_check_report_manager()) (void)report->set_diff_file_change(true);
    if (!BASE_CHECK(remove)) return 2;
    FileItems items;
    try {
        boost::property_tree::ptree tree;
        base::util::JsonBounds bounds;
        bounds.max_bytes = kMaxRemovalText;
        bounds.max_depth = 8;
        std::string error;
        if (!base::util::read_json_bounded(text, tree, &error, bounds)) throw std::runtime_error(error);
        for (const auto& child : tree) {
            FileItem item;
            item.put("server_path", child.second.get<std::string>("server_path", ""));
            item.put("is_dir", child.second.get<int>("is_dir", 0));
            items.push_back(item);
        }
    } catch (const std::exception& error) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "PersonalFileListManager process_filelist_db_logic_thread failed: %s",
                     error.what());
        return 1;
    }
    using namespace boost::placeholders;
    long long cookie = 0;
    const BrowserCode code = delete_cache_files(
        &cookie, items,
        boost::bind(&PersonalFileListManager::on_cache_file_del_return,
                    boost::static_pointer_cast<PersonalFileListManager>(shared_from_this()), _2, _1));
    if (!BASE_CHECK(code == 0)) return code;
    (void)clear_universal_search_result();
    return 0;
}

void PersonalFileListManager::on_cache_file_del_return(long long cookie, int error) {
    if (error != 0) internal_log(LOG_ERROR, BASE_LOG_TAGS, "on_cache_file_batch_del_return failed[%lld][%d]", cookie, error);
}

BrowserCode PersonalFileListManager::update_file_usage_tag(const FileItems& items) {
    if (!BASE_CHECK(file_list_cache())) return 5;
    base::messageloop::post_logic_task(boost::bind(&PersonalFileListManager::update_file_usage_tag_logic_thread,
                                                   boost::static_pointer_cast<PersonalFileListManager>(
                                                       shared_from_this()),
                                                   items));
    return 0;
}

BrowserCode PersonalFileListManager::update_file_usage_tag_logic_thread(FileItems items) {
    const auto cache = file_list_cache();
    if (!BASE_CHECK(cache)) return 5;
    return cache->update_file_usage_tag(items);
}

}  // namespace filelist
