#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/timer/manual_clock.h"
#include "base/util/setting_store.h"
#include "quayforge/filelist/file_list_manager.h"
#include "tests/quayforge_filelist/test_cache_stores.h"
#include "tools/testkit/sandbox.h"

namespace filelist_test {

// One host callback as the host saw it.
struct HostAnswer {
    bool null_json = false;
    std::string json;
    int item_count = 0;
    std::string message;
    int cookie = 0;
    int error = 0;
    bool has_more = false;
};

// Collects the answers of the plain host callback (a function pointer, so process-wide).
class HostAnswers {
public:
    static HostAnswers& instance();
    static void callback(const char* json, int json_length, int item_count, const char* message, int message_length,
                         int cookie, int error, bool has_more);
    // Waits for the answer of the cookie; fails the test after the deadline.
    HostAnswer wait(long long cookie);
    // Every answer of the cookie received so far.
    size_t count(long long cookie);
    void clear();

private:
    std::mutex _mutex;
    std::condition_variable _arrived;
    std::multimap<int, HostAnswer> _answers;
};

// Settings in memory, for both the application and the signed-in user.
class MemorySettings : public base::util::AppSettingStore, public base::util::PersonalSettingStore {
public:
    int get_string(const std::string& section, const std::string& key, std::string& value) override;
    int set_string(const std::string& section, const std::string& key, const std::string& value) override;
    int get_lirrabrowser_string(const std::string&, const std::string&, std::string&) override { return 1; }
    int commit_to_file() override { return 0; }

private:
    std::mutex _mutex;
    std::map<std::pair<std::string, std::string>, std::string> _values;
};

// A file list on the real front and pool, as the personal list is built: the workspace is
// "/_zdx_.workspace", the cache serves a space while it is valid. Its server side is given by
// the test (the real list requests, or none).
class TestManager : public filelist::FileListManager {
public:
    using ServerList = std::function<BrowserCode(TestManager& manager, const std::string& path, int start, int count,
                                                 int sort, bool descending, long long cookie,
                                                 boost::shared_ptr<base::BaseProcessor>& request)>;
    using ServerCategory = std::function<BrowserCode(TestManager& manager, const std::string& category,
                                                     const std::string& options, int start, int count, int sort,
                                                     bool descending, long long cookie,
                                                     boost::shared_ptr<base::BaseProcessor>& request)>;

    BrowserCode init_internal_state(const std::string& folder) override;
    bool is_workspace_file(const std::string& path) override;
    int get_file_space_type(const std::string& path) override;
    BrowserCode fetch_file_list_from_cache(const std::string& path, int start, int count, int sort, bool descending,
                                           long long cookie) override;
    BrowserCode fetch_file_list_from_server(const std::string& path, int start, int count, int sort, bool descending,
                                            long long cookie,
                                            boost::shared_ptr<base::BaseProcessor>& request) override;
    BrowserCode fetch_file_list_by_category_from_cache(const std::string& category, const std::string& options,
                                                       int start, int count, int sort, bool descending,
                                                       long long cookie) override;
    BrowserCode fetch_file_list_by_category_from_server(const std::string& category, const std::string& options,
                                                        int start, int count, int sort, bool descending,
                                                        long long cookie,
                                                        boost::shared_ptr<base::BaseProcessor>& request) override;
    BrowserCode append_sync_info(const std::string& path, filelist::FileItems& items) override;
    BrowserCode start_file_diff(int space) override { return server_diff ? server_diff(*this, space) : 8; }
    BrowserCode fetch_category_list_logic_thread(std::string, int, int, int, Category, bool, long long,
                                                 FileListCallback) override {
        return 8;
    }
    BrowserCode ent_tag_list_logic_thread(int, int, std::int64_t, int, bool, long long, FileListCallback) override {
        return 8;
    }
    BrowserCode get_files_sync_status_disk_thread(std::string path, filelist::FileItems, bool) override;
    BrowserCode process_files_sync_status_return_logic_thread(
        long long, int, std::vector<boost::shared_ptr<boost::property_tree::ptree>>) override {
        return 0;
    }
    BrowserCode search_file_from_server(long long cookie, filelist::SearchFileListItem& item) override;
    BrowserCode universal_search_file_from_server(long long cookie, filelist::SearchFileListItem& item) override;
    BrowserCode universal_search_file_from_cache(long long cookie, const std::string& query_id) override;

    // The file operations through the real requests, as the personal list makes them. With
    // `silent` a create or delete is recorded but never sent, so a test can hand in its reply.
    BrowserCode file_create_logic_thread(std::string path, std::int64_t uk, bool base_revision, int mode,
                                         long long cookie, filelist::FileCreateCallback callback) override;
    BrowserCode file_delete_logic_thread(std::string text, long long cookie, bool base_revision,
                                         filelist::FileDeleteCallback callback) override;
    BrowserCode file_move_logic_thread(std::string text, long long cookie, bool async,
                                       filelist::FileControlCallback callback) override;
    BrowserCode file_rename_logic_thread(std::string text, long long cookie, bool async,
                                         filelist::FileControlCallback callback) override;
    std::atomic<bool> silent{false};
    // Writes handed to the cache by add_file_meta, and the last one's outcome.
    BrowserCode on_file_cache_add_return(long long cookie, BrowserCode error) override {
        last_add_error = error;
        ++cache_adds;
        return FileListManager::on_file_cache_add_return(cookie, error);
    }
    std::atomic<int> cache_adds{0};
    std::atomic<int> last_add_error{-1};
    size_t pending_operations() {
        boost::recursive_mutex::scoped_lock create(_file_create_mutex);
        boost::recursive_mutex::scoped_lock remove(_file_delete_mutex);
        boost::recursive_mutex::scoped_lock control(_file_control_mutex);
        return _file_create_items.size() + _file_delete_items.size() + _file_control_items.size();
    }
    size_t pending_queries() {
        boost::recursive_mutex::scoped_lock fsid(_path_query_fsid_mutex);
        boost::recursive_mutex::scoped_lock meta(_get_file_meta_by_paths_mutex);
        boost::recursive_mutex::scoped_lock remove(_remove_files_mutex);
        return _path_query_fsid_items.size() + _get_file_meta_by_paths_items.size() + _remove_files_items.size();
    }

    void mark_synchronized(int space);
    size_t pending_listings() {
        boost::recursive_mutex::scoped_lock lock(_fetch_file_list_mutex);
        return _fetch_file_list_items.size();
    }
    void set_diff_complete_for_test(bool complete) { set_diff_complete(complete); }
    boost::shared_ptr<TestCache> test_cache();

    ServerList server_list;
    std::function<BrowserCode(TestManager& manager, int space)> server_diff;
    ServerCategory server_category;
    std::function<BrowserCode(long long, filelist::SearchFileListItem&)> server_search;
    std::function<BrowserCode(long long, filelist::SearchFileListItem&)> server_universal;
    std::function<BrowserCode(long long, const std::string&)> cache_universal;
    std::atomic<int> sync_status_queries{0};
    std::atomic<int> diff_requests{0};
    // Counts the diffs listings ask for; with real_diffs set they run.
    BrowserCode refresh_cache_now(int space, filelist::FileDiffSourceType source) override {
        if (real_diffs) return FileListManager::refresh_cache_now(space, source);
        ++diff_requests;
        return 0;
    }
    // The refresh timers' job counts as a diff asked for, too.
    BrowserCode on_refresh_file_cache_database_thread() override {
        if (real_diffs) return FileListManager::on_refresh_file_cache_database_thread();
        ++diff_requests;
        return 0;
    }
    std::atomic<bool> real_diffs{false};
};

// Loops, a manual clock, settings in memory and a started TestManager with its cache open.
class ManagerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Fills the cache through the front and waits for the write.
    void fill(const filelist::FileItems& items);
    // Moves the clock one second at a time, each step once the sweep has armed itself again,
    // until the cookie is answered or max_seconds passed; answers the seconds moved.
    int step_until_answered(long long cookie, int max_seconds);

    testkit::Sandbox box{"filelistmanager"};
    std::shared_ptr<base::timer::ManualClock> clock;
    std::shared_ptr<MemorySettings> settings;
    boost::shared_ptr<TestManager> manager;
    base::util::SettingStoreSource previous_source = nullptr;
};

std::vector<std::string> json_paths(const std::string& json);

}  // namespace filelist_test
