#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "tests/base_runtime/runtime_fixture.h"

using base::database::SqliteConnection;
using base::database::SqliteStatement;

namespace {

// The wrapper's log lines, read back from the telemetry agent stand-in.
class WrapperLogTest : public runtime_test::AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        db = boost::make_shared<SqliteConnection>();
        ASSERT_EQ(db->initialize(false, _sandbox.file("l.db").c_str(), nullptr, 0), 0);
        ASSERT_EQ(db->execute_sql("CREATE TABLE u(k TEXT UNIQUE); INSERT INTO u VALUES('x');"), 0);
    }
    std::vector<std::string> lines_with(const std::string& needle) const {
        std::vector<std::string> out;
        for (const auto& r : records_with(needle)) out.push_back(r.text());
        return out;
    }
    boost::shared_ptr<SqliteConnection> db;
};

}  // namespace

TEST_F(WrapperLogTest, FailingCallsLogTheirExactLines) {
    SqliteStatement bad(db);
    EXPECT_EQ(bad.prepare("SELEC 1"), 1);
    EXPECT_EQ(db->execute_sql("DROP TABLE absent"), 1);
    SqliteStatement dup(db);
    ASSERT_EQ(dup.prepare("INSERT INTO u VALUES(:k)"), 0);
    ASSERT_EQ(dup.bind_string(":k", "x"), 0);
    EXPECT_EQ(dup.exec(), 19);
    SqliteStatement rows(db);
    ASSERT_EQ(rows.prepare("SELECT k FROM u"), 0);
    EXPECT_EQ(rows.exec(), 100);
    EXPECT_EQ(rows.exec(), 101);
    EXPECT_EQ(rows.get_column_index_by_name("nope"), -1);

    const struct {
        const char* needle;
        const char* line;
    } expected[] = {
        {"prepare", "SqliteStatement::prepare sqlite3_prepare_v2[SELEC 1] error[1] errmsg[near \"SELEC\": syntax error]"},
        {"execute_sql", "SqliteConnection::execute_sql sqlite3_exec error[1][no such table: absent]"},
        {"sqlite3_step", "SqliteStatement::exec sqlite3_step error[19] sqlite3_errmsg[UNIQUE constraint failed: u.k]"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.needle);
        EXPECT_EQ(lines_with(e.needle), std::vector<std::string>{e.line});
    }
    EXPECT_TRUE(lines_with("ASSERT FAIL").empty()) << "a missing column name is no assertion";
    EXPECT_EQ(rows.bind_int32(":none", 1), 1);
    EXPECT_EQ(lines_with("ASSERT FAIL").size(), 1u);
}

TEST_F(WrapperLogTest, BusyHandlerGivesUpAfter51WaitsWithOneLine) {
    auto other = boost::make_shared<SqliteConnection>();
    ASSERT_EQ(other->initialize(false, _sandbox.file("l.db").c_str(), nullptr, 0), 0);
    ASSERT_EQ(other->execute_sql("BEGIN EXCLUSIVE"), 0);
    EXPECT_EQ(db->execute_sql("INSERT INTO u VALUES('y')"), 5);
    EXPECT_EQ(lines_with("sqlite_timeout_handler"),
              std::vector<std::string>{"sqlite_timeout_handler retry times > 51 ->failed"});
    EXPECT_EQ(other->execute_sql("ROLLBACK"), 0);
}

TEST_F(WrapperLogTest, KeyIsRefusedWithAClearLine) {
    auto keyed = boost::make_shared<SqliteConnection>();
    EXPECT_NE(keyed->initialize(true, _sandbox.file("k.db").c_str(), "k", 1), 0);
    const auto lines = lines_with("sqlite3_key");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no database cipher"), std::string::npos);
}
