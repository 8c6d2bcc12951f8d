#include "tests/quayforge_filelist/diff_fixture.h"

#include <algorithm>
#include <future>
#include <sstream>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "quayforge/filelist/filelist_cache/file_list_cache.h"
#include "quayforge/filelist/filelist_processor/file_diff_processor.h"
#include "quayforge/filelist/filelist_processor/file_diff_work_space_processor.h"
#include "quayforge/utility/utility.h"
#include "tests/quayforge_filelist/sqlite_program.h"
#include "tests/quayforge_weburl/weburl_fixture.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {

namespace {

std::shared_ptr<MemorySettings>& personal_slot() {
    static std::shared_ptr<MemorySettings> slot;
    return slot;
}

base::util::SettingStores diff_stores() {
    base::util::SettingStores stores;
    stores.app = weburl_test::app_store();
    stores.debug = debug_store();
    stores.personal = personal_slot();
    return stores;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// In byte order, as the service tree is compared.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines = lines_of(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

DiffManager::DiffManager() {
    real_diffs = true;
    server_diff = [](TestManager& self, int space) {
        return self.start_file_diff_request(
            space, [space](long long cookie, const base::BaseProcessor::Callback& done,
                           filelist::FileDiffSourceType source, const std::string& cursor) {
                boost::shared_ptr<filelist::FileDiffProcessor> request =
                    space == kFileSpaceWorkspace
                        ? boost::make_shared<filelist::WorkSpaceFileDiffProcessor>(cookie, done)
                        : boost::make_shared<filelist::FileDiffProcessor>(cookie, done);
                request->set_diff_type(source);
                request->set_cursor(cursor);
                return boost::shared_ptr<base::BaseProcessor>(request);
            });
    };
}

bool DiffManager::is_stop_file_diff_uk() { return utility::is_stop_file_diff_uk(); }

BrowserCode DiffManager::check_cursor_persist(filelist::FileDiffSourceType source, int space) {
    if (before_persist) {
        boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
        before_persist(_cursor_records, space);
    }
    return FileListManager::check_cursor_persist(source, space);
}

void DiffManager::load_cursors(bool workspace) {
    using namespace boost::placeholders;
    const auto cache = file_list_cache();
    const struct {
        const char* name;
        int space;
    } rows[] = {{"sync_info", kFileSpacePersonal}, {"work_space_sync_info", kFileSpaceWorkspace}};
    for (const auto& row : rows) {
        if (row.space == kFileSpaceWorkspace && !workspace) continue;
        cache->select_sync_cursor(alloc_cookie(),
                                  boost::bind(&FileListManager::on_file_cache_cursor_query_return, shared_from_this(),
                                              _1, _2, _3, _4, _5, row.space),
                                  row.name);
    }
}

filelist::FileListManager::DiffStatus DiffManager::status(int space) {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    const auto found = _diff_status_map.find(space);
    return found == _diff_status_map.end() ? DiffStatus() : found->second;
}

size_t DiffManager::pending_pages() {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    return _cursor_records.size();
}

std::uint32_t DiffManager::retry_minutes() {
    boost::recursive_mutex::scoped_lock lock(_file_list_cache_mutex);
    return _diff_retry_minutes;
}

std::vector<std::string> cache_rows(const std::string& database) {
    return sorted_lines(run_sqlite3(database,
                                "SELECT CASE WHEN parent_path = '/' AND server_filename = '/' THEN '/' ELSE "
                                "parent_path || server_filename END, fid, md5, file_size, isdir FROM file_meta "
                                "WHERE reserved1 = '0' ORDER BY 1;"));
}

std::vector<std::string> tree_rows(const nlohmann::json& tree) {
    std::vector<std::string> rows;
    for (const auto& entry : tree["entries"]) {
        std::ostringstream row;
        row << entry["path"].get<std::string>() << "|" << entry["fs_id"].get<std::int64_t>() << "|"
            << entry.value("md5", std::string()) << "|" << entry["size"].get<std::int64_t>() << "|"
            << entry["isdir"].get<int>();
        rows.push_back(row.str());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string cursor_row(const std::string& database, const std::string& name) {
    const auto lines =
        lines_of(run_sqlite3(database, "SELECT cursor, sync_count, null_cursor_cycle FROM sync_cursor WHERE name = '" +
                                           name + "';"));
    return lines.empty() ? std::string() : lines.front();
}

void DiffFixture::SetUp() {
    ProcessorFixture::SetUp();
    personal = std::make_shared<MemorySettings>();
    personal_slot() = personal;
    base::util::set_setting_store_source(&diff_stores);
    manager = boost::make_shared<DiffManager>();
    ASSERT_EQ(manager->initialize(), 0);
    ASSERT_EQ(manager->init_internal_state(box.path()), 0);
}

void DiffFixture::TearDown() {
    if (manager) {
        manager->clear_internal_state();
        // Finished requests hold the manager until their delayed release on the clock.
        EXPECT_TRUE(testkit::wait_until(
            [&] {
                clock->advance(1000);
                return manager.use_count() <= 2;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(20)))
            << manager.use_count();
        manager->uninitialize();
        manager.reset();
    }
    ProcessorFixture::TearDown();
    personal_slot().reset();
}

void DiffFixture::advance(std::int64_t ms) {
    flush();
    clock->advance(ms);
}

void DiffFixture::flush() {
    // Lets each loop run what was posted so far.
    using base::messageloop::LoopKind;
    for (LoopKind loop : {LoopKind::worker, LoopKind::database, LoopKind::network, LoopKind::logic,
                          LoopKind::list_database, LoopKind::logic, LoopKind::database}) {
        auto ran = std::make_shared<std::promise<void>>();
        base::messageloop::post_task(loop, [ran] { ran->set_value(); });
        ran->get_future().wait();
    }
}

bool DiffFixture::settle(int max_ticks) {
    for (int tick = 0; tick <= max_ticks; ++tick) {
        const bool idle = testkit::wait_until(
            [&] {
                return manager->pending_pages() == 0 && !manager->status(kFileSpacePersonal).processor &&
                       !manager->status(kFileSpaceWorkspace).processor;
            },
            std::chrono::milliseconds(300));
        const auto cache = manager->file_list_cache();
        if (idle && cache && !cache->need_pre_refresh(kFileSpacePersonal)) {
            flush();  // the cursor row is written after the page completed
            return true;
        }
        if (tick == max_ticks) break;
        advance(10000);
    }
    return false;
}

void DiffFixture::fill(const filelist::FileItems& items) {
    std::promise<BrowserCode> written;
    manager->file_list_cache()->add_file_items(1, items, [&](long long, BrowserCode code) {
        written.set_value(code);
        return 0;
    });
    ASSERT_EQ(written.get_future().get(), 0);
}

nlohmann::json DiffFixture::tree() {
    const auto answer = client.get(service.root() + "__admin/tree?uk=1001");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return nlohmann::json::parse(answer.body, nullptr, false);
}

}  // namespace filelist_test
