#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <nlohmann/json.hpp>

#include "tests/quayforge_filelist/manager_fixture.h"
#include "tests/quayforge_filelist_processor/processor_fixture.h"

namespace filelist_test {

// A file list whose diffs are the real diff requests, with a look at its diff state.
class DiffManager : public TestManager {
public:
    DiffManager();
    bool is_stop_file_diff_uk() override;
    BrowserCode check_cursor_persist(filelist::FileDiffSourceType source, int space) override;
    // Reads the stored cursor rows, as the personal list does after login: the personal
    // space's, and the workspace's when asked (a new cache file has no row for it).
    void load_cursors(bool workspace = false);
    DiffStatus status(int space);
    size_t pending_pages();
    std::uint32_t retry_minutes();
    // Called before a cursor is taken over (the crash test kills the process there).
    std::function<void(const std::vector<CursorRecordItem>& pages, int space)> before_persist;
};

// One cache row as the sqlite3 program or the service tree gives it: path|fid|md5|size|isdir.
std::vector<std::string> cache_rows(const std::string& database);
std::vector<std::string> tree_rows(const nlohmann::json& tree);
// The stored cursor row: cursor|sync_count|null_cursor_cycle.
std::string cursor_row(const std::string& database, const std::string& name = "sync_info");

// The emulator, a signed-in URL table, the manual clock and a DiffManager on its own cache.
class DiffFixture : public ProcessorFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string database() const { return box.file("filecache.db"); }
    // Waits until no page waits and no request is in flight, moving the clock a tick at a
    // time (10 s) when nothing is left to happen without it; false after max_ticks.
    bool settle(int max_ticks = 50);
    // Moves the clock by ms after the loops ran what was posted before.
    void advance(std::int64_t ms);
    void flush();
    std::vector<emulator::CallRecord> diff_calls() { return calls("api/filediff"); }
    nlohmann::json tree();
    // Writes items straight into the cache.
    void fill(const filelist::FileItems& items);
    void settings(const nlohmann::json& values) { admin("settings", values); }

    boost::shared_ptr<DiffManager> manager;
    std::shared_ptr<MemorySettings> personal;
};

}  // namespace filelist_test
