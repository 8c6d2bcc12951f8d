// The engine's timer on the replaceable clock and its statement's corruption rule.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/timer/manual_clock.h"
#include "merrowsdk/base/async_timer.h"
#include "merrowsdk/base/database_statement.h"
#include "tests/merrowsdk_services/recording_host.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

using merrow_test::RecordingHost;

namespace {

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(host.start(), 0);
        clock = std::make_shared<base::timer::ManualClock>();
        base::timer::set_clock(clock);
        ios = base::messageloop::message_loop_manager()->get_worker_ios();
        timer = boost::make_shared<base::AsyncTimer>(*ios);
    }
    void TearDown() override {
        timer->cancel();
        host.drain_worker();
        base::timer::set_clock(nullptr);
    }
    // Moves the clock and lets the worker loop run what fired.
    void advance(std::int64_t ms) {
        clock->advance(ms);
        host.drain_worker();
    }

    RecordingHost host;
    std::shared_ptr<base::timer::ManualClock> clock;
    boost::shared_ptr<boost::asio::io_context> ios;
    boost::shared_ptr<base::AsyncTimer> timer;
    std::atomic<int> calls{0};
};

}  // namespace

TEST_F(TimerTest, RefusesBadArgumentsAndKeepsTheFirstStart) {
    EXPECT_EQ(timer->start(0, false, [this] { ++calls; }), 1);
    EXPECT_EQ(timer->start(-5, false, [this] { ++calls; }), 1);
    EXPECT_EQ(timer->start(10, false, boost::function<void()>()), 1);
    EXPECT_EQ(clock->pending_timers(), 0u);
    std::atomic<int> second{0};
    EXPECT_EQ(timer->start(1000, false, [this] { ++calls; }), 0);
    EXPECT_EQ(timer->start(10, true, [&second] { ++second; }), 0) << "running: the first stays";
    advance(999);
    EXPECT_EQ(calls.load(), 0);
    advance(1);
    EXPECT_EQ(calls.load(), 1);
    advance(5000);
    EXPECT_EQ(calls.load(), 1) << "one-shot";
    EXPECT_EQ(second.load(), 0);
    EXPECT_EQ(timer->cancel(), 0) << "cancel of a stopped timer";
}

TEST_F(TimerTest, RepeatsUntilCancelledFromItsOwnCallback) {
    ASSERT_EQ(timer->start(100, true, [this] {
        if (++calls == 3) {
            timer->cancel();
        }
    }), 0);
    for (int i = 0; i < 10; ++i) {
        advance(100);
    }
    EXPECT_EQ(calls.load(), 3);
    EXPECT_EQ(clock->pending_timers(), 0u);
}

TEST_F(TimerTest, StartInsideOneShotCallbackArmsNothingButAfterCancelItDoes) {
    std::atomic<int> restarted{0};
    ASSERT_EQ(timer->start(50, false, [this, &restarted] {
        ++calls;
        EXPECT_EQ(timer->start(50, false, [&restarted] { ++restarted; }), 0);
    }), 0);
    advance(50);
    advance(500);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(restarted.load(), 0) << "still running while its callback runs";

    ASSERT_EQ(timer->start(50, false, [this, &restarted] {
        timer->cancel();
        timer->start(70, false, [&restarted] { ++restarted; });
    }), 0);
    advance(50);
    advance(70);
    EXPECT_EQ(restarted.load(), 1);
}

namespace {

// The rows' pages are overwritten in the middle of the file; which page the damage meets
// decides whether SQLite itself still calls the database sound.
std::string make_damaged_store(const std::string& folder, long offset, int pages) {
    const std::string path = folder + "/store_" + std::to_string(offset) + ".db";
    const std::string fill = "sqlite3 '" + path +
                             "' \"PRAGMA page_size=1024; CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
                             " CREATE INDEX t_name ON t(name);"
                             " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<4000)"
                             " INSERT INTO t SELECT i, printf('name-%08d-padding-padding', i) FROM n;\"";
    if (std::system(fill.c_str()) != 0) {
        return std::string();
    }
    const std::string damage = "dd if=/dev/urandom of='" + path + "' bs=1024 seek=" + std::to_string(offset) +
                               " count=" + std::to_string(pages) + " conv=notrunc status=none";
    if (std::system(damage.c_str()) != 0) {
        return std::string();
    }
    return path;
}

bool cli_says_ok(const std::string& path) {
    const std::string command = "sqlite3 '" + path + "' 'PRAGMA integrity_check' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char line[256] = {0};
    const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
    ::pclose(pipe);
    return read && std::string(line) == "ok\n";
}

}  // namespace

TEST(EngineStatement, CorruptStepAnswers11ExactlyWhenIntegrityCheckFails) {
    ASSERT_EQ(std::system("sqlite3 -version > /dev/null"), 0) << "the sqlite3 program is the peer here";
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    testkit::Sandbox box("stmt");
    int corrupt_seen = 0;
    for (const long offset : {20L, 60L, 100L, 140L}) {
        const std::string path = make_damaged_store(box.path(), offset, 3);
        ASSERT_FALSE(path.empty());
        auto connection = boost::make_shared<base::database::SqliteConnection>();
        ASSERT_EQ(connection->initialize_without_create(false, path.c_str(), nullptr, 0), 0);
        base::database::SqliteStatement statement(connection);
        ASSERT_EQ(statement.prepare("SELECT id, name FROM t ORDER BY name"), 0);
        int code = 0;
        while ((code = statement.exec()) == SQLITE_ROW) {
        }
        const bool ok = cli_says_ok(path);
        if (code == 11 || code == 1) {
            EXPECT_EQ(code, ok ? 1 : 11) << "offset " << offset;
            corrupt_seen += code == 11 ? 1 : 0;
        }
        statement.close();
    }
    EXPECT_GT(corrupt_seen, 0) << "the damage met the rows at least once";
}

TEST(EngineStatement, RefusalsAnswerOne) {
    RecordingHost host;
    ASSERT_EQ(host.start(), 0);
    testkit::Sandbox box("stmt");
    auto connection = boost::make_shared<base::database::SqliteConnection>();
    ASSERT_EQ(connection->initialize(false, box.file("plain.db").c_str(), nullptr, 0), 0);
    base::database::SqliteStatement statement(connection);
    EXPECT_EQ(statement.exec(), 1) << "unprepared";
    EXPECT_EQ(statement.close(), 0);
    EXPECT_EQ(statement.prepare(nullptr), 1);
    ASSERT_EQ(statement.prepare("CREATE TABLE t(a INTEGER, b TEXT)"), 0);
    EXPECT_EQ(statement.prepare("SELECT 1"), 1) << "a prepared statement keeps its first SQL";
    EXPECT_EQ(statement.exec(), SQLITE_DONE);
    statement.close();
    ASSERT_EQ(statement.prepare("INSERT INTO t(a, b) VALUES(:a, :b)"), 0);
    EXPECT_EQ(statement.bind_int32(":missing", 1), 1);
    EXPECT_EQ(statement.bind_string(":b", nullptr), 1);
    EXPECT_EQ(statement.bind_int64(":a", 1LL << 40), 0);
    EXPECT_EQ(statement.bind_null(":b"), 0);
    EXPECT_EQ(statement.exec(), SQLITE_DONE);
    EXPECT_EQ(statement.reset(), 0);
    statement.close();
    ASSERT_EQ(statement.prepare("SELECT a AS big, b AS text FROM t"), 0);
    ASSERT_EQ(statement.exec(), SQLITE_ROW);
    std::int64_t big = 0;
    std::string text = "kept";
    EXPECT_EQ(statement.get_int64("big", big), 0);
    EXPECT_EQ(big, 1LL << 40);
    EXPECT_EQ(statement.get_string("text", text), 0);
    EXPECT_EQ(text, "kept") << "NULL leaves the text";
    EXPECT_EQ(statement.get_int64("a", big), 1) << "columns go by their new names";
    EXPECT_EQ(statement.exec(), SQLITE_DONE);
    host.drain_worker();
    EXPECT_GT(host.count_lines("ASSERT FAIL @ database_statement("), 0u);
}
