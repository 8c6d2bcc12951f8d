#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <boost/make_shared.hpp>
#include <sqlite3.h>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

using base::database::SqliteConnection;
using base::database::SqliteStatement;
namespace fs = std::filesystem;

namespace {

// True while the thread of this process sits in a sleep call.
bool thread_sleeps(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    in >> number;
    return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

class SqliteConnectionTest : public ::testing::Test {
protected:
    std::string path(const char* name = "t.db") const { return box.file(name); }
    boost::shared_ptr<SqliteConnection> open(const std::string& p, bool single = true) {
        auto db = boost::make_shared<SqliteConnection>();
        EXPECT_EQ(db->initialize(single, p.c_str(), nullptr, 0), 0);
        return db;
    }
    testkit::Sandbox box{"dbconn"};
};

// Runs fn in a child that dropped root, so file permissions apply; answers its exit code.
template <typename Fn>
int run_unprivileged(Fn fn) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(SqliteConnectionTest, OpensWithTheFlagsOfEachMode) {
    struct Case {
        const char* rule;
        bool create;
        bool single;
        bool file_exists;
        int expected;
    } cases[] = {
        {"initialize creates a missing file", true, true, false, 0},
        {"initialize creates a missing file with the mutex", true, false, false, 0},
        {"without create opens an existing file", false, true, true, 0},
        {"without create refuses a missing file", false, false, false, SQLITE_CANTOPEN},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string p = path(("m" + std::to_string(n++) + ".db").c_str());
        if (c.file_exists) open(p)->execute_sql("CREATE TABLE x(a)");
        auto db = boost::make_shared<SqliteConnection>();
        const int rc = c.create ? db->initialize(c.single, p.c_str(), nullptr, 0)
                                : db->initialize_without_create(c.single, p.c_str(), nullptr, 0);
        EXPECT_EQ(rc, c.expected);
        if (rc == 0) {
            EXPECT_NE(db->native_connection(), nullptr);
            EXPECT_EQ(db->execute_sql("CREATE TABLE IF NOT EXISTS y(b)"), 0);
        }
        EXPECT_EQ(fs::exists(p), c.expected == 0);
        EXPECT_EQ(db->close(), 0);
        EXPECT_EQ(db->native_connection(), nullptr);
    }
}

TEST_F(SqliteConnectionTest, KeyIsRefusedWithoutTouchingTheDisk) {
    auto db = boost::make_shared<SqliteConnection>();
    const char key[] = "secret";
    EXPECT_NE(db->initialize(true, path().c_str(), key, 6), 0);
    EXPECT_EQ(db->native_connection(), nullptr);
    EXPECT_FALSE(fs::exists(path()));
    // An empty or null key opens a plain database.
    EXPECT_EQ(db->initialize(true, path().c_str(), key, 0), 0);
    EXPECT_NE(db->encrypt_rekey(key, 6), 0);
    EXPECT_EQ(db->encrypt_rekey(nullptr, 0), 0);
    EXPECT_EQ(db->close(), 0);
    EXPECT_EQ(db->encrypt_rekey(key, 6), 1);
}

TEST_F(SqliteConnectionTest, SecondInitializeIsRefusedAndKeepsTheFirst) {
    auto db = open(path("a.db"));
    ASSERT_EQ(db->execute_sql("CREATE TABLE first(a)"), 0);
    EXPECT_EQ(db->initialize(true, path("b.db").c_str(), nullptr, 0), 1);
    EXPECT_TRUE(db->table_existed("first"));
    EXPECT_FALSE(fs::exists(path("b.db")));
    EXPECT_EQ(db->initialize(true, nullptr, nullptr, 0), 1);
}

TEST_F(SqliteConnectionTest, ReadOnlyFileIsRefusedWith8) {
    open(path("ro.db"))->execute_sql("CREATE TABLE x(a)");
    fs::permissions(box.path(), fs::perms::all);
    fs::permissions(path("ro.db"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string p = path("ro.db");
    const int rc = run_unprivileged([&] {
        auto db = boost::make_shared<SqliteConnection>();
        const int r = db->initialize(true, p.c_str(), nullptr, 0);
        return db->native_connection() == nullptr ? r : 100 + r;
    });
    EXPECT_EQ(rc, SQLITE_READONLY);
}

TEST_F(SqliteConnectionTest, ExecuteSqlAndTransactions) {
    auto db = open(path());
    EXPECT_EQ(db->execute_sql("CREATE TABLE t(a INTEGER); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);"), 0);
    EXPECT_EQ(db->get_changes_count(), 1);
    EXPECT_EQ(db->execute_sql("SELECT * FROM t"), 0);
    EXPECT_EQ(db->execute_sql("SELECT * FROM missing_table"), SQLITE_ERROR);
    EXPECT_EQ(db->execute_sql(nullptr), 1);

    EXPECT_EQ(db->begin_write_transaction(), 0);
    EXPECT_EQ(db->execute_sql("DELETE FROM t"), 0);
    EXPECT_EQ(db->get_changes_count(), 2);
    EXPECT_EQ(db->rollback_transaction(), 0);
    EXPECT_EQ(db->begin_read_transaction(), 0);
    EXPECT_EQ(db->commit_transaction(), 0);
    SqliteStatement count(db);
    ASSERT_EQ(count.prepare("SELECT count(*) AS n FROM t"), 0);
    ASSERT_EQ(count.exec(), 100);
    int32_t n = 0;
    EXPECT_EQ(count.get_int32("n", n), 0);
    EXPECT_EQ(n, 2);
}

TEST_F(SqliteConnectionTest, TableExistedAndClosedConnection) {
    auto db = open(path());
    ASSERT_EQ(db->execute_sql("CREATE TABLE present(a); CREATE VIEW a_view AS SELECT 1;"), 0);
    EXPECT_TRUE(db->table_existed("present"));
    EXPECT_FALSE(db->table_existed("absent"));
    EXPECT_FALSE(db->table_existed("a_view"));
    EXPECT_FALSE(db->table_existed("present' OR '1'='1"));
    EXPECT_FALSE(db->table_existed(nullptr));
    EXPECT_EQ(db->close(), 0);
    EXPECT_EQ(db->close(), 0);
    EXPECT_FALSE(db->table_existed("present"));
    EXPECT_EQ(db->execute_sql("SELECT 1"), 1);
    EXPECT_EQ(db->get_changes_count(), 0);
}

TEST_F(SqliteConnectionTest, OpenStatementKeepsTheConnectionUntilItGoes) {
    auto db = open(path());
    ASSERT_EQ(db->execute_sql("CREATE TABLE t(a); INSERT INTO t VALUES(7);"), 0);
    auto statement = std::make_unique<SqliteStatement>(db);
    ASSERT_EQ(statement->prepare("SELECT a FROM t"), 0);
    EXPECT_EQ(db->close(), SQLITE_BUSY);
    EXPECT_NE(db->native_connection(), nullptr);
    boost::weak_ptr<SqliteConnection> weak = db;
    db.reset();
    EXPECT_FALSE(weak.expired());
    ASSERT_EQ(statement->exec(), 100);
    statement.reset();
    EXPECT_TRUE(weak.expired());
}

// The busy policy: a short lock of another connection is waited out, a long one gives 5.
TEST_F(SqliteConnectionTest, BusyLockIsWaitedOutThenGivenUp) {
    auto db = open(path(), false);
    ASSERT_EQ(db->execute_sql("CREATE TABLE t(a)"), 0);
    auto other = open(path(), false);

    ASSERT_EQ(other->execute_sql("BEGIN EXCLUSIVE; INSERT INTO t VALUES(1);"), 0);
    const pid_t writer = ::gettid();
    std::thread releaser([&] {
        // The writer sleeps only in the busy policy's wait: the lock is released while it waits.
        EXPECT_TRUE(testkit::wait_until([&] { return thread_sleeps(writer); }, std::chrono::seconds(10),
                                        std::chrono::milliseconds(1)));
        EXPECT_EQ(other->execute_sql("COMMIT"), 0);
    });
    EXPECT_EQ(db->execute_sql("INSERT INTO t VALUES(2)"), 0);
    releaser.join();

    ASSERT_EQ(other->execute_sql("BEGIN EXCLUSIVE; INSERT INTO t VALUES(3);"), 0);
    EXPECT_EQ(db->execute_sql("INSERT INTO t VALUES(4)"), SQLITE_BUSY);
    EXPECT_EQ(other->execute_sql("COMMIT"), 0);
    EXPECT_EQ(db->execute_sql("INSERT INTO t VALUES(5)"), 0);
}

// The sqlite3 program reads what the wrapper wrote, and the wrapper reads what it wrote.
TEST_F(SqliteConnectionTest, Sqlite3ProgramIsAPeer) {
    const std::string cli = testkit::find_program("sqlite3");
    ASSERT_FALSE(cli.empty());
    {
        auto db = open(path());
        ASSERT_EQ(db->execute_sql("CREATE TABLE t(name TEXT, size INTEGER)"), 0);
        SqliteStatement insert(db);
        ASSERT_EQ(insert.prepare("INSERT INTO t VALUES(:name, :size)"), 0);
        ASSERT_EQ(insert.bind_string(":name", "\xE6\x96\x87\xE4\xBB\xB6 'x'.txt"), 0);
        ASSERT_EQ(insert.bind_int64(":size", 5000000000LL), 0);
        ASSERT_EQ(insert.exec(), 101);
    }
    testkit::ChildProcess read({cli, path(), "SELECT name || '|' || size FROM t; INSERT INTO t VALUES('peer', 1);"},
                               box.file("cli.log"));
    ASSERT_EQ(read.wait_exit(), 0);
    EXPECT_EQ(testkit::read_file(box.file("cli.log")), "\xE6\x96\x87\xE4\xBB\xB6 'x'.txt|5000000000\n");
    auto db = open(path());
    SqliteStatement select(db);
    ASSERT_EQ(select.prepare("SELECT size FROM t WHERE name = :n"), 0);
    ASSERT_EQ(select.bind_string(":n", "peer"), 0);
    ASSERT_EQ(select.exec(), 100);
    int64_t size = 0;
    EXPECT_EQ(select.get_int64("size", size), 0);
    EXPECT_EQ(size, 1);
}
