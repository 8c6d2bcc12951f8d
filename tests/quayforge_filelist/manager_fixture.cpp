#include "tests/quayforge_filelist/manager_fixture.h"

#include <chrono>
#include <future>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/timer/clock.h"
#include "base/util/ptree_json.h"
#include "quayforge/filelist/filelist_processor/file_create_processor.h"
#include "quayforge/filelist/filelist_processor/file_delete_processor.h"
#include "quayforge/filelist/filelist_processor/file_move_processor.h"
#include "quayforge/filelist/filelist_processor/file_rename_processor.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {

namespace {

std::shared_ptr<MemorySettings>& settings_slot() {
    static std::shared_ptr<MemorySettings> slot;
    return slot;
}

base::util::SettingStores memory_stores() {
    base::util::SettingStores stores;
    stores.app = settings_slot();
    stores.personal = settings_slot();
    return stores;
}

}  // namespace

HostAnswers& HostAnswers::instance() {
    static HostAnswers answers;
    return answers;
}

void HostAnswers::callback(const char* json, int json_length, int item_count, const char* message, int message_length,
                           int cookie, int error, bool has_more) {
    HostAnswer answer;
    answer.null_json = json == nullptr;
    if (json != nullptr) answer.json.assign(json, json_length);
    answer.item_count = item_count;
    if (message != nullptr) answer.message.assign(message, message_length);
    answer.cookie = cookie;
    answer.error = error;
    answer.has_more = has_more;
    auto& self = instance();
    std::lock_guard<std::mutex> lock(self._mutex);
    self._answers.emplace(cookie, answer);
    self._arrived.notify_all();
}

HostAnswer HostAnswers::wait(long long cookie) {
    std::unique_lock<std::mutex> lock(_mutex);
    const int key = static_cast<int>(cookie);
    const bool arrived =
        _arrived.wait_for(lock, std::chrono::seconds(20), [&] { return _answers.count(key) > 0; });
    EXPECT_TRUE(arrived) << "no answer for cookie " << cookie;
    if (!arrived) return HostAnswer();
    return _answers.find(key)->second;
}

size_t HostAnswers::count(long long cookie) {
    std::lock_guard<std::mutex> lock(_mutex);
    return _answers.count(static_cast<int>(cookie));
}

void HostAnswers::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _answers.clear();
}

int MemorySettings::get_string(const std::string& section, const std::string& key, std::string& value) {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _values.find({section, key});
    if (found == _values.end()) return 1;
    value = found->second;
    return 0;
}

int MemorySettings::set_string(const std::string& section, const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(_mutex);
    _values[{section, key}] = value;
    return 0;
}

BrowserCode TestManager::init_internal_state(const std::string& folder) {
    auto cache = boost::make_shared<TestCache>(CacheFamily::personal);
    const BrowserCode code = cache->initialize((folder + "/filecache.db").c_str());
    if (code != 0) return code;
    set_file_list_cache(cache);
    return 0;
}

boost::shared_ptr<TestCache> TestManager::test_cache() {
    return boost::dynamic_pointer_cast<TestCache>(file_list_cache());
}

bool TestManager::is_workspace_file(const std::string& path) { return path.compare(0, 16, "/_zdx_.workspace") == 0; }

int TestManager::get_file_space_type(const std::string& path) {
    return is_workspace_file(path) ? kFileSpaceWorkspace : kFileSpacePersonal;
}

BrowserCode TestManager::fetch_file_list_from_cache(const std::string& path, int start, int count, int sort,
                                                    bool descending, long long cookie) {
    const auto cache = file_list_cache();
    if (!cache || !cache->is_cache_valid(get_file_space_type(path))) return 1;
    using namespace boost::placeholders;
    return cache->select_file_items(cookie, path, start, count, static_cast<FileListSortType>(sort), descending,
                                    boost::bind(&FileListManager::on_file_cache_dir_query_return, shared_from_this(), _1,
                                                _2, _3, _4, _5, _6, _7, _8));
}

BrowserCode TestManager::fetch_file_list_from_server(const std::string& path, int start, int count, int sort,
                                                     bool descending, long long cookie,
                                                     boost::shared_ptr<base::BaseProcessor>& request) {
    if (!server_list) return 1;
    return server_list(*this, path, start, count, sort, descending, cookie, request);
}

BrowserCode TestManager::fetch_file_list_by_category_from_cache(const std::string& category,
                                                                const std::string& options, int start, int count,
                                                                int sort, bool descending, long long cookie) {
    const auto cache = file_list_cache();
    if (!cache || !cache->is_cache_valid(kFileSpacePersonal)) return 1;
    using namespace boost::placeholders;
    return cache->select_file_items_by_category(
        cookie, category, options, start, count, static_cast<FileListSortType>(sort), descending,
        boost::bind(&FileListManager::on_file_cache_by_category_query_return, shared_from_this(), _1, _2, _3, _4, _5,
                    _6, _7, _8));
}

BrowserCode TestManager::fetch_file_list_by_category_from_server(const std::string& category,
                                                                 const std::string& options, int start, int count,
                                                                 int sort, bool descending, long long cookie,
                                                                 boost::shared_ptr<base::BaseProcessor>& request) {
    if (!server_category) return 1;
    return server_category(*this, category, options, start, count, sort, descending, cookie, request);
}

BrowserCode TestManager::append_sync_info(const std::string&, filelist::FileItems&) { return 0; }

BrowserCode TestManager::get_files_sync_status_disk_thread(std::string, filelist::FileItems, bool) {
    ++sync_status_queries;
    return 0;
}

BrowserCode TestManager::search_file_from_server(long long cookie, filelist::SearchFileListItem& item) {
    return server_search ? server_search(cookie, item) : 0;
}

BrowserCode TestManager::universal_search_file_from_server(long long cookie, filelist::SearchFileListItem& item) {
    return server_universal ? server_universal(cookie, item) : 0;
}

BrowserCode TestManager::universal_search_file_from_cache(long long cookie, const std::string& query_id) {
    return cache_universal ? cache_universal(cookie, query_id) : 0;
}

BrowserCode TestManager::file_create_logic_thread(std::string path, std::int64_t uk, bool base_revision, int mode,
                                                  long long cookie, filelist::FileCreateCallback callback) {
    using namespace boost::placeholders;
    if (callback.empty()) return 7;
    auto request = boost::make_shared<filelist::FileCreateProcessor>(
        path, uk, base_revision, mode, cookie,
        boost::bind(&FileListManager::on_file_create_return, shared_from_this(), _1, _2, _3));
    if (silent) {
        boost::recursive_mutex::scoped_lock lock(_file_create_mutex);
        _file_create_items[cookie] = filelist::FileCreateItem{callback, request};
        return 0;
    }
    return start_file_create_request(cookie, request, callback);
}

BrowserCode TestManager::file_delete_logic_thread(std::string text, long long cookie, bool base_revision,
                                                  filelist::FileDeleteCallback callback) {
    using namespace boost::placeholders;
    if (callback.empty()) return 7;
    auto request = boost::make_shared<filelist::FileDeleteProcessor>(
        cookie, boost::bind(&FileListManager::on_file_delete_return, shared_from_this(), _1, _2, _3), base_revision);
    (void)request->init_delete_files(text);
    if (silent) {
        boost::recursive_mutex::scoped_lock lock(_file_delete_mutex);
        _file_delete_items[cookie] = filelist::FileDeleteItem{callback, request};
        return 0;
    }
    return start_file_delete_request(cookie, request, callback);
}

BrowserCode TestManager::file_move_logic_thread(std::string text, long long cookie, bool async,
                                                filelist::FileControlCallback callback) {
    using namespace boost::placeholders;
    if (callback.empty()) return 7;
    auto request = boost::make_shared<filelist::FileMoveProcessor>(
        cookie, boost::bind(&FileListManager::on_file_move_return, shared_from_this(), _1, _2, _3));
    (void)request->init(text, async);
    return start_file_control_request(cookie, request, callback);
}

BrowserCode TestManager::file_rename_logic_thread(std::string text, long long cookie, bool async,
                                                  filelist::FileControlCallback callback) {
    using namespace boost::placeholders;
    if (callback.empty()) return 7;
    auto request = boost::make_shared<filelist::FileRenameProcessor>(
        cookie, boost::bind(&FileListManager::on_file_rename_return, shared_from_this(), _1, _2, _3));
    (void)request->init(text, async);
    return start_file_control_request(cookie, request, callback);
}

void TestManager::mark_synchronized(int space) { file_list_cache()->cache_synchronized(space); }

void ManagerFixture::SetUp() {
    clock = std::make_shared<base::timer::ManualClock>();
    base::timer::set_clock(clock);
    settings = std::make_shared<MemorySettings>();
    settings_slot() = settings;
    previous_source = base::util::set_setting_store_source(&memory_stores);
    ASSERT_TRUE(base::messageloop::initialize());
    manager = boost::make_shared<TestManager>();
    ASSERT_EQ(manager->initialize(), 0);
    ASSERT_EQ(manager->init_internal_state(box.path()), 0);
    HostAnswers::instance().clear();
}

void ManagerFixture::TearDown() {
    if (manager) {
        manager->clear_internal_state();
        manager->uninitialize();
    }
    base::messageloop::uninitialize();
    manager.reset();
    base::util::set_setting_store_source(previous_source);
    settings_slot().reset();
    base::timer::set_clock(nullptr);
}

void ManagerFixture::fill(const filelist::FileItems& items) {
    std::promise<BrowserCode> written;
    manager->file_list_cache()->add_file_items(1, items, [&](long long, BrowserCode code) {
        written.set_value(code);
        return 0;
    });
    ASSERT_EQ(written.get_future().get(), 0);
}

int ManagerFixture::step_until_answered(long long cookie, int max_seconds) {
    int seconds = 0;
    while (seconds < max_seconds && HostAnswers::instance().count(cookie) == 0) {
        if (!testkit::wait_until([&] { return clock->pending_timers() >= 1 || HostAnswers::instance().count(cookie) > 0; })) {
            break;
        }
        if (HostAnswers::instance().count(cookie) > 0) break;
        clock->advance(1000);
        ++seconds;
    }
    return seconds;
}

std::vector<std::string> json_paths(const std::string& json) {
    boost::property_tree::ptree tree;
    std::vector<std::string> paths;
    if (!base::util::read_json_bounded(json, tree)) return paths;
    for (const auto& child : tree) paths.push_back(child.second.get<std::string>("server_path", ""));
    return paths;
}

}  // namespace filelist_test
