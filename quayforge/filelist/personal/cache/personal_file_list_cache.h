#pragma once

#include <atomic>
#include <string>

#include "quayforge/filelist/filelist_cache/file_list_cache.h"

namespace filelist {

// The cache front of the personal space and the workspace ("filecache.db", version 2). Jobs
// run on the list-database loop; the migration's completion runs on the worker loop.
class PersonalFileListCache : public FileListCache {
public:
    static constexpr int kSchemaVersion = 2;

    PersonalFileListCache();
    ~PersonalFileListCache() override;

    bool is_cache_valid(int space) override;
    BrowserCode process_move_old_file_meta(int start, int count) override;
    BrowserCode move_old_file_meta_db_thread(int start, int count) override;
    BrowserCode select_old_file_meta_return(int start, int count, int existing, FileItems items) override;
    BrowserCode update_file_usage_tag(const FileItems& items) override;
    BrowserCode update_file_usage_tag_db_thread(FileItems items) override;
    BrowserCode initialize_db_thread(std::string path) override;
    BrowserCode get_cache_file_total_count_db_thread(long long cookie, TotalFn fn) override;
    BrowserCode get_file_diff_check_finger_data_items_db_thread(std::string parent_path, int start, int count,
                                                                long long cookie, ItemsFn fn) override;
    BrowserCode get_file_diff_full_data_items_db_thread(int start, int count, long long cookie, ItemsFn fn) override;

    BrowserCode move_old_cursor();

private:
    std::atomic<bool> _has_moved_old_meta{false};
};

}  // namespace filelist
