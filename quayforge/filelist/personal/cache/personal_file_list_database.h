#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quayforge/filelist/filelist_cache/file_list_database.h"

namespace filelist {

// One connection to the personal cache file (personal space and workspace in one table) with
// the personal statements. Lent by the pool to one job at a time on the list-database loop.
class PersonalFileListDatabase : public FileListDatabase {
public:
    PersonalFileListDatabase();
    ~PersonalFileListDatabase() override;

    int initialize(const char* path, const void* key, int key_length) override;
    int clear(int space_type) override;
    int close() override;
    int select_by_filename_sort_asc(const std::string& path, int start, int count, FileItems& items,
                                    int* total) override;
    int select_by_filename_sort_desc(const std::string& path, int start, int count, FileItems& items,
                                     int* total) override;
    int select_by_servermtime_sort_asc(const std::string& path, int start, int count, FileItems& items,
                                       int* total) override;
    int select_by_servermtime_sort_desc(const std::string& path, int start, int count, FileItems& items,
                                        int* total) override;
    int select_by_filesize_sort_asc(const std::string& path, int start, int count, FileItems& items,
                                    int* total) override;
    int select_by_filesize_sort_desc(const std::string& path, int start, int count, FileItems& items,
                                     int* total) override;
    int search_file_items(const std::string& search_extra, const std::string& key_word, int start, int count,
                          FileItems& items, bool& has_more) override;
    int combind_search_file_items(const std::string& condition, const std::string& query, int start, int count,
                                  FileItems& items, int& total) override;
    int get_cache_file_total_count(int& count) override;
    int get_file_diff_check_finger_data_items(const std::string& path, int start, int count,
                                              FileItems& items) override;
    int get_file_diff_full_data_items(int start, int count, FileItems& items) override;
    int update_file_tags(const FileItems& items) override;
    int insert_item(const FileItem& item) override;
    int enum_file_items(FileItems& items, Statement& statement) override;
    int get_file_space_type(const std::string& path) override;

    int batch_delete_with_limit(const std::string& table, const std::string& condition);
    int clear_file_tags();
    int search_in_fulltexttable_internal(const std::string& filter, const std::string& key_word, int start,
                                         int count, FileItems& items, bool& has_more);

    // The one classification of a server path: the workspace root itself or a path below it.
    static int space_of(const std::string& path);

    // A value a combined-search clause binds: a name and either a text or a number.
    struct Binding {
        std::string name;
        bool is_text = false;
        std::string text;
        std::int64_t number = 0;
    };
    using Bindings = std::vector<Binding>;
    static bool get_combind_search_sub_sql(const std::string& condition, std::string& clause, Bindings& binds);
    static bool get_combind_search_ext_sql(const std::string& condition, std::string& clause, Bindings& binds);
    static bool get_combind_search_keyword_sql(const std::string& condition, bool second, std::string& clause,
                                               Bindings& binds);

private:
    // Where the last page of a key-paged listing ended, so the next page starts after it.
    struct PageKey {
        bool valid = false;
        std::string folder;
        int next_start = 0;
        std::int64_t fid = 0;
        std::int64_t id = 0;
    };
    int search_in_maintable_internal(const std::string& search_extra, const std::string& key_word, int start,
                                     int count, FileItems& items, bool& has_more);
    int do_combind_search(const std::string& condition, int start, int count, const std::string& sub,
                          const std::string& keyword, const std::string& ext, const Bindings& binds,
                          FileItems& items);
    int select_personal(const std::string& path, int start, int count, Statement* workspace_folders,
                        Statement* personal_folders, Statement* files, FileItems& items, int* total);
    int page_by_key(Statement& statement, PageKey& key, const std::string& folder, int start, int count,
                    FileItems& items, bool full);
    int finish_read(int code);

    StatementPtr _personal_folder_name_asc, _personal_folder_name_desc;
    StatementPtr _personal_folder_size_asc, _personal_folder_size_desc;
    StatementPtr _personal_folder_mtime_asc, _personal_folder_mtime_desc;
    StatementPtr _cache_count;
    StatementPtr _finger_all;
    StatementPtr _finger_folder;
    StatementPtr _full_data;
    bool _need_clear_file_tags = true;
    PageKey _finger_key;
    PageKey _full_key;
};

}  // namespace filelist
