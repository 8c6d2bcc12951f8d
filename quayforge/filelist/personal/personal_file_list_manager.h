#pragma once

#include <string>

#include "quayforge/filelist/file_list_manager.h"

namespace filelist {

// The file list of the signed-in user's personal space and workspace: opens "filecache.db"
// at login, answers listings from it while it is valid and from the service otherwise, and
// gates workspace refreshes on the sync engine. Entries run on the caller's thread and post;
// listing decisions run on the logic loop (see FileListManager).
class PersonalFileListManager : public FileListManager {
public:
    static constexpr const char* kCacheFileName = "filecache.db";

    PersonalFileListManager();
    ~PersonalFileListManager() override;

    // ---- per-user state ----
    BrowserCode init_internal_state(const std::string& folder) override;
    BrowserCode clear_internal_state() override;

    // ---- refreshes ----
    BrowserCode refresh_cache(int space, FileDiffSourceType source, int delay) override;
    BrowserCode refresh_cache_now(int space, FileDiffSourceType source) override;
    BrowserCode refresh_cache_one_shot(int space, FileDiffSourceType source);
    // Diff requests of the personal space and the workspace (personal_file_list_manager_diff.cpp).
    BrowserCode start_file_diff(int space) override;
    bool is_stop_file_diff_uk() override;
    // Login: the diff entries of both spaces, then their stored cursors under one cookie.
    BrowserCode load_stored_cursors();

    // ---- spaces ----
    bool is_workspace_file(const std::string& path) override;
    int get_file_space_type(const std::string& path) override;

    // ---- listings ----
    BrowserCode fetch_file_list_from_cache(const std::string& path, int start, int count, int sort, bool descending,
                                           long long cookie) override;
    BrowserCode fetch_file_list_from_server(const std::string& path, int start, int count, int sort, bool descending,
                                            long long cookie,
                                            boost::shared_ptr<base::BaseProcessor>& request) override;
    BrowserCode fetch_folder_list_from_server(const std::string& path, int start, int count, int sort,
                                              bool descending, long long cookie,
                                              boost::shared_ptr<base::BaseProcessor>& request) override;
    BrowserCode fetch_file_list_by_category_from_cache(const std::string& category, const std::string& options,
                                                       int start, int count, int sort, bool descending,
                                                       long long cookie) override;
    BrowserCode fetch_file_list_by_category_from_server(const std::string& category, const std::string& options,
                                                        int start, int count, int sort, bool descending,
                                                        long long cookie,
                                                        boost::shared_ptr<base::BaseProcessor>& request) override;
    BrowserCode fetch_category_list_logic_thread(std::string path, int start, int count, int sort, Category category,
                                                 bool descending, long long cookie,
                                                 FileListCallback callback) override;
    BrowserCode ent_tag_list_logic_thread(int start, int count, std::int64_t tag_id, int sort, bool descending,
                                          long long cookie, FileListCallback callback) override;
    BrowserCode fetch_backup_file_list(const std::string& path, int start, int count, int sort, bool descending,
                                       long long* cookie, FileListCallback callback);
    BrowserCode fetch_backup_file_list_by_category(const std::string& category, const std::string& options,
                                                   int start, int count, int sort, bool descending, long long* cookie,
                                                   FileListCallback callback);
    BrowserCode fetch_backup_file_list_logic_thread(std::string path, int start, int count, int sort,
                                                    bool descending, long long cookie, FileListCallback callback);

    // ---- file operations on the server (worker loop) ----
    BrowserCode file_create_logic_thread(std::string path, std::int64_t uk, bool base_revision, int mode,
                                         long long cookie, FileCreateCallback callback) override;
    BrowserCode file_delete_logic_thread(std::string text, long long cookie, bool base_revision,
                                         FileDeleteCallback callback) override;
    BrowserCode file_move_logic_thread(std::string text, long long cookie, bool async,
                                       FileControlCallback callback) override;
    BrowserCode file_rename_logic_thread(std::string text, long long cookie, bool async,
                                         FileControlCallback callback) override;
    BrowserCode file_create_from_server(const std::string& path, std::int64_t uk, bool base_revision, int mode,
                                        long long cookie, boost::shared_ptr<FileCreateProcessor>& request);
    BrowserCode file_delete_from_server(const std::string& text, long long cookie, bool base_revision,
                                        boost::shared_ptr<FileDeleteProcessor>& request);
    BrowserCode file_move_from_server(const std::string& text, long long cookie, bool async,
                                      boost::shared_ptr<FileControlProcessor>& request);
    BrowserCode file_rename_from_server(const std::string& text, long long cookie, bool async,
                                        boost::shared_ptr<FileControlProcessor>& request);
    // The state of a service task in the personal space, asked once per call.
    BrowserCode file_query_task(const std::string& task_id, long long* cookie, FileControlCallback callback);
    BrowserCode file_query_task_logic_thread(std::string enterprise_id, std::string task_id, long long cookie,
                                             FileControlCallback callback);
    BrowserCode on_file_query_task_return(long long cookie, int error, const boost::property_tree::ptree& reply);
    BrowserCode process_file_query_task_return_logic_thread(long long cookie, int error,
                                                            boost::property_tree::ptree reply);

    // ---- cache maintenance ----
    BrowserCode update_filelist_db(bool remove, const char* text);
    BrowserCode process_filelist_db_logic_thread(bool remove, std::string text);
    void on_cache_file_del_return(long long cookie, int error);
    BrowserCode update_file_usage_tag(const FileItems& items) override;
    BrowserCode update_file_usage_tag_logic_thread(FileItems items);

    // ---- sync status of workspace listings ----
    BrowserCode append_sync_info(const std::string& path, FileItems& items) override;
    BrowserCode get_files_sync_status_disk_thread(std::string path, FileItems items, bool flag) override;
    BrowserCode process_files_sync_status_return_logic_thread(
        long long cookie, int error, std::vector<boost::shared_ptr<boost::property_tree::ptree>> statuses) override;

private:
    // The workspace root listed before the workspace is in use asks the service to set it up.
    static bool need_init_workspace(const std::string& path);
    // Refreshes of the workspace run only while the sync engine uses it.
    static bool workspace_in_use(int space);
};

}  // namespace filelist
