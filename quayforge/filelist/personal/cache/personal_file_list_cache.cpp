#include "quayforge/filelist/personal/cache/personal_file_list_cache.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/util/setting_accessors.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"
#include "quayforge/filelist/personal/cache/personal_file_list_database_pool.h"
#include "quayforge/utility/peer_managers.h"
#include "quayforge/utility/utility.h"

namespace filelist {

namespace {

constexpr int kNullCursorCycle = 50;

}  // namespace

PersonalFileListCache::PersonalFileListCache() = default;

PersonalFileListCache::~PersonalFileListCache() = default;

BrowserCode PersonalFileListCache::initialize_db_thread(std::string path) {
    auto created = boost::make_shared<PersonalFileListDatabasePool>();
    if (!BASE_CHECK(created)) return 6;
    set_pool(created);
    if (!BASE_CHECK(created->initialize(path, kSchemaVersion) == 0)) return 7;
    return 0;
}

bool PersonalFileListCache::is_cache_valid(int space) {
    if (utility::is_stop_file_diff_uk()) return false;
    return FileListCache::is_cache_valid(space);
}

BrowserCode PersonalFileListCache::get_cache_file_total_count_db_thread(long long cookie, TotalFn fn) {
    int count = 0;
    const auto current = pool();
    const BrowserCode result = current ? static_cast<BrowserCode>(current->get_cache_file_total_count(count)) : 3;
    if (fn) fn(cookie, result, count);
    return result;
}

BrowserCode PersonalFileListCache::get_file_diff_check_finger_data_items_db_thread(std::string parent_path, int start,
                                                                                  int count, long long cookie,
                                                                                  ItemsFn fn) {
    FileItems items;
    const auto current = pool();
    const BrowserCode result =
        current ? static_cast<BrowserCode>(current->get_file_diff_check_finger_data_items(parent_path, start, count,
                                                                                          items))
                : 3;
    if (fn) fn(cookie, result, items);
    return result;
}

BrowserCode PersonalFileListCache::get_file_diff_full_data_items_db_thread(int start, int count, long long cookie,
                                                                          ItemsFn fn) {
    FileItems items;
    const auto current = pool();
    const BrowserCode result =
        current ? static_cast<BrowserCode>(current->get_file_diff_full_data_items(start, count, items)) : 3;
    if (fn) fn(cookie, result, items);
    return result;
}

BrowserCode PersonalFileListCache::update_file_usage_tag(const FileItems& items) {
    base::messageloop::post_list_database_task(boost::bind(&PersonalFileListCache::update_file_usage_tag_db_thread,
                                                           boost::static_pointer_cast<PersonalFileListCache>(
                                                               shared_from_this()),
                                                           items));
    return 0;
}

BrowserCode PersonalFileListCache::update_file_usage_tag_db_thread(FileItems items) {
    const auto current = pool();
    if (!BASE_CHECK(current)) return 3;
    return current->update_file_usage_tag(items);
}

// No migration batch starts at opening: the personal cache counts as migrated from the start.
BrowserCode PersonalFileListCache::process_move_old_file_meta(int, int) { return 0; }

BrowserCode PersonalFileListCache::move_old_file_meta_db_thread(int start, int count) {
    int existing = 0;
    FileItems records;
    const auto current = pool();
    if (current) {
        (void)current->get_cache_file_total_count(existing);
        if (existing == 0) {
            if (const auto old_data = utility::peers::get_lirrabrowser_data_manager()) {
                (void)old_data->select_file_list_data_for_insert_to_local(start, count, records);
            }
            if (!records.empty()) _has_moved_old_meta.store(true);
            (void)current->add_file_items(records);
        }
    }
    base::messageloop::post_worker_task(boost::bind(&PersonalFileListCache::select_old_file_meta_return,
                                                    boost::static_pointer_cast<PersonalFileListCache>(
                                                        shared_from_this()),
                                                    start, count, existing, records));
    return 0;
}

BrowserCode PersonalFileListCache::select_old_file_meta_return(int start, int count, int existing, FileItems items) {
    if (existing != 0 || count < 1 || static_cast<int>(items.size()) != count) {
        if (_has_moved_old_meta.load()) (void)move_old_cursor();
        set_move_complete(true);
        return 0;
    }
    return process_move_old_file_meta(start + count, count);
}

BrowserCode PersonalFileListCache::move_old_cursor() {
    const auto current = pool();
    if (!BASE_CHECK(current)) return 5;
    const struct {
        const char* cursor_key;
        const char* count_key;
        const char* row;
    } rows[] = {{"last_sync_cursor_v2", "list_sync_count_from_null_cursor", PERSONAL_CUMBREL_TABLENAME},
                {"last_workspace_sync_cursor", "list_workspace_sync_count_from_null_cursor",
                 PERSONAL_WORKSPACE_TABLENAME}};
    for (const auto& row : rows) {
        std::string cursor;
        std::int32_t count = 0;
        if (base::util::get_lirrabrowser_personal_setting_value_by_key("GeneralSetting", row.cursor_key, cursor) != 0) {
            cursor.clear();
        }
        if (base::util::get_lirrabrowser_personal_setting_value_by_key("GeneralSetting", row.count_key, count) != 0) {
            count = 0;
        }
        (void)current->add_sync_cursor(cursor, count, kNullCursorCycle, row.row);
    }
    return 0;
}

}  // namespace filelist
