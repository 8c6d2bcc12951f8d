// Listings against the service emulator through the real list requests: the cache valid,
// invalid or failing, and the server answering, limiting, failing or keeping silent.
#include <gtest/gtest.h>

#include <future>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/timer/clock.h"
#include "base/timer/manual_clock.h"
#include "quayforge/filelist/filelist_processor/file_list_by_category_processor.h"
#include "quayforge/filelist/filelist_processor/file_list_processor.h"
#include "tests/quayforge_filelist/emulated_manager_fixture.h"
#include "tests/quayforge_filelist/manager_fixture.h"
#include "tests/quayforge_filelist/sqlite_program.h"
#include "tests/quayforge_filelist_processor/processor_fixture.h"
#include "tools/testkit/wait_until.h"

namespace filelist_test {
namespace {

using boost::placeholders::_1;
using boost::placeholders::_2;
using boost::placeholders::_3;

// Once the listing is pending, moves the clock past the time-out, then a second at a time,
// each step once the sweep had its chance to run and arm itself again.
int step_clock_until_answered(TestManager& manager, base::timer::ManualClock& clock, long long cookie,
                              int max_seconds) {
    EXPECT_TRUE(testkit::wait_until([&] { return manager.pending_listings() > 0; }));
    clock.advance(26000);
    int seconds = 26;
    while (seconds < max_seconds &&
           !testkit::wait_until([&] { return HostAnswers::instance().count(cookie) > 0; },
                                std::chrono::milliseconds(100))) {
        clock.advance(1000);
        ++seconds;
    }
    return seconds;
}

enum class CacheState { valid, invalid, failing };
enum class Server { ok, limited, failing, silent };

class ListingMatrixTest : public EmulatedManagerTest {
protected:
    void SetUp() override {
        EmulatedManagerTest::SetUp();
        manager->server_list = [](TestManager& owner, const std::string& path, int start, int count, int sort,
                                  bool descending, long long cookie, boost::shared_ptr<base::BaseProcessor>& request) {
            auto list = boost::make_shared<filelist::FileListProcessor>(
                cookie, boost::bind(&filelist::FileListManager::on_file_list_return, owner.shared_from_this(), _1,
                                    _2, _3));
            if (list->set_parent_path(path) != 0 || list->set_start(start) != 0 || list->set_count(count) != 0) {
                return 7;
            }
            list->set_sort_option(sort, descending);
            request = list;
            base::messageloop::post_network_task([list] { (void)list->start(); });
            return 0;
        };
        manager->server_category = [](TestManager& owner, const std::string& category, const std::string& options,
                                      int start, int count, int sort, bool descending, long long cookie,
                                      boost::shared_ptr<base::BaseProcessor>& request) {
            auto list = boost::make_shared<filelist::FileListByCategoryProcessor>(
                cookie, boost::bind(&filelist::FileListManager::on_file_list_return, owner.shared_from_this(), _1,
                                    _2, _3));
            const BrowserCode code = list->init(category, options, start, count, sort, descending);
            if (code != 0) return code;
            request = list;
            base::messageloop::post_network_task([list] { (void)list->start(); });
            return 0;
        };
        HostAnswers::instance().clear();
        service.put_file("1001", "0", "/m/b.txt", "bb");
        service.put_file("1001", "0", "/m/a.txt", "a");
        service.put_file("1001", "0", "/m/sub/c.txt", "c");
    }
    void cache_state(CacheState state) {
        // What the cache holds differs from the cloud, so answers tell where they came from.
        std::promise<BrowserCode> written;
        manager->file_list_cache()->add_file_items(
            1, {make_item("/m/cached.txt", false, 99, 1, 1)}, [&](long long, BrowserCode code) {
                written.set_value(code);
                return 0;
            });
        ASSERT_EQ(written.get_future().get(), 0);
        if (state != CacheState::invalid) manager->mark_synchronized(kFileSpacePersonal);
        if (state == CacheState::failing) manager->test_cache()->test_pool()->close();
    }
    void server(Server behaviour) {
        switch (behaviour) {
            case Server::ok: break;
            case Server::limited: service.faults().add(emulator::FaultRule::from_json({{"endpoint", "api/list"}, {"errno", 31034}})); break;
            case Server::failing: service.faults().add(
                    emulator::FaultRule::from_json({{"endpoint", "api/list"}, {"status", 500}, {"errno", 31066}})); break;
            case Server::silent: service.faults().add(emulator::FaultRule::from_json({{"endpoint", "api/list"}, {"delay_ms", 6000}})); break;
        }
    }
    std::string cached_rows() {
        return run_sqlite3(box.file("filecache.db"),
                           "SELECT group_concat(p) FROM (SELECT parent_path || server_filename AS p FROM file_meta "
                           "ORDER BY p);");
    }
};

TEST_F(ListingMatrixTest, EveryCacheStateAgainstEveryServerBehaviour) {
    const struct {
        const char* rule;
        CacheState cache;
        Server server;
        int error;
        std::vector<std::string> items;
        bool asks_server;
        const char* rows;
    } cases[] = {
        {"valid cache answers by itself", CacheState::valid, Server::failing, 0, {"/m/cached.txt"}, false,
         "/m/cached.txt\n"},
        {"invalid cache, server answers and fills the cache", CacheState::invalid, Server::ok, 0,
         {"/m/sub", "/m/a.txt", "/m/b.txt"}, true, "/m/a.txt,/m/b.txt,/m/cached.txt,/m/sub\n"},
        {"invalid cache, frequency limit", CacheState::invalid, Server::limited, 31034, {}, true, "/m/cached.txt\n"},
        {"invalid cache, server error", CacheState::invalid, Server::failing, 31066, {}, true, "/m/cached.txt\n"},
        {"invalid cache, silent server", CacheState::invalid, Server::silent, 1200005, {}, true, "/m/cached.txt\n"},
        {"failing cache, server answers", CacheState::failing, Server::ok, 0, {"/m/sub", "/m/a.txt", "/m/b.txt"},
         true, nullptr},
        {"failing cache, frequency limit", CacheState::failing, Server::limited, 31034, {}, true, nullptr},
        {"failing cache, server error", CacheState::failing, Server::failing, 31066, {}, true, nullptr},
        {"failing cache, silent server", CacheState::failing, Server::silent, 1200005, {}, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        service.faults().clear();
        run_sqlite3(box.file("filecache.db"), "DELETE FROM file_meta;");
        manager->clear_internal_state();
        ASSERT_EQ(manager->init_internal_state(box.path()), 0);
        cache_state(c.cache);
        server(c.server);
        const size_t calls_before = calls("api/list").size();
        long long cookie = 0;
        ASSERT_EQ(manager->fetch_file_list("/m", 0, 100, kSortByName, false, &cookie, &HostAnswers::callback), 0);
        if (c.server == Server::silent) {
            // The emulator logs a call once it has answered, which a silent server does not.
            // A failed cache read hands the listing to the server with a fresh time, which may
            // come after the first jump of the clock: allow a second time-out's worth.
            EXPECT_LT(step_clock_until_answered(*manager, *clock, cookie, 70), 70);
        }
        const auto answer = HostAnswers::instance().wait(cookie);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(json_paths(answer.json), c.items);
        if (c.error == 31034) {
            EXPECT_EQ(answer.message, "ZDX FREQUENCE LIMIT");
        }
        if (c.error != 0) {
            EXPECT_FALSE(answer.has_more);
        }
        if (c.server != Server::silent) {
            EXPECT_EQ(calls("api/list").size() > calls_before, c.asks_server);
        }
        if (c.rows != nullptr) {
            // The cache write runs behind the answer on the list-database loop.
            EXPECT_TRUE(testkit::wait_until([&] { return cached_rows() == c.rows; })) << cached_rows();
        }
    }
}

TEST_F(ListingMatrixTest, CategoryListFromTheServerTakesTheListingPath) {
    service.put_file("1001", "0", "/v/clip.mp4", "mp4");
    long long cookie = 0;
    ASSERT_EQ(manager->fetch_file_list_by_category("[1]", "{\"recursion\":1}", 0, 10, 0, false, true, &cookie,
                                                   &HostAnswers::callback),
              0);
    const auto answer = HostAnswers::instance().wait(cookie);
    EXPECT_EQ(answer.error, 0);
    EXPECT_EQ(json_paths(answer.json), (std::vector<std::string>{"/v/clip.mp4"}));
    EXPECT_EQ(calls("api/categorylist").size(), 1u);
}

}  // namespace
}  // namespace filelist_test
