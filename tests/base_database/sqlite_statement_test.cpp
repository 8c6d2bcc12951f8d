#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <sqlite3.h>

#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "tools/testkit/sandbox.h"

using base::database::SqliteConnection;
using base::database::SqliteStatement;

namespace {

class SqliteStatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = boost::make_shared<SqliteConnection>();
        ASSERT_EQ(db->initialize(true, box.file("s.db").c_str(), nullptr, 0), 0);
        ASSERT_EQ(db->execute_sql("CREATE TABLE item(id INTEGER PRIMARY KEY, name TEXT, size INTEGER, "
                                  "ratio REAL, reserved6 TEXT)"),
                  0);
    }
    testkit::Sandbox box{"dbstmt"};
    boost::shared_ptr<SqliteConnection> db;
};

}  // namespace

TEST_F(SqliteStatementTest, BindsByNameAndReadsByColumnName) {
    SqliteStatement insert(db);
    ASSERT_EQ(insert.prepare("INSERT INTO item(name, size, ratio, reserved6) VALUES(:name, :size, :ratio, :tag)"), 0);
    ASSERT_EQ(insert.bind_string(":name", "a"), 0);
    ASSERT_EQ(insert.bind_int64(":size", -9000000000LL), 0);
    ASSERT_EQ(insert.bind_double(":ratio", 0.25), 0);
    ASSERT_EQ(insert.bind_string(":tag", "red"), 0);
    ASSERT_EQ(insert.exec(), 101);
    ASSERT_EQ(insert.reset(), 0);
    // reset clears every binding: the second row is all NULL apart from the name.
    ASSERT_EQ(insert.bind_string(":name", "b"), 0);
    ASSERT_EQ(insert.exec(), 101);
    EXPECT_EQ(db->get_changes_count(), 1);

    SqliteStatement select(db);
    ASSERT_EQ(select.prepare("SELECT name, size, ratio, reserved6 as file_tag FROM item ORDER BY name"), 0);
    EXPECT_EQ(select.get_column_index_by_name("file_tag"), 3);
    EXPECT_EQ(select.get_column_index_by_name("reserved6"), -1);
    EXPECT_EQ(select.get_column_index_by_name("Name"), -1);
    EXPECT_EQ(select.get_column_index_by_name(nullptr), -1);

    ASSERT_EQ(select.exec(), 100);
    std::string name, tag;
    int64_t size = 0;
    int32_t size32 = 0;
    double ratio = 0;
    EXPECT_EQ(select.get_string("name", name), 0);
    EXPECT_EQ(select.get_int64("size", size), 0);
    EXPECT_EQ(select.get_double("ratio", ratio), 0);
    EXPECT_EQ(select.get_string("file_tag", tag), 0);
    EXPECT_EQ(name, "a");
    EXPECT_EQ(size, -9000000000LL);
    EXPECT_EQ(ratio, 0.25);
    EXPECT_EQ(tag, "red");

    ASSERT_EQ(select.exec(), 100);
    tag = "kept";
    size = 42;
    EXPECT_EQ(select.get_string("file_tag", tag), 0);
    EXPECT_EQ(tag, "kept");
    EXPECT_EQ(select.get_int64("size", size), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(select.get_int32("size", size32), 0);
    EXPECT_EQ(select.get_string("unknown", name), 1);
    EXPECT_EQ(select.get_int32(nullptr, size32), 1);
    EXPECT_EQ(select.exec(), 101);
    
}

TEST_F(SqliteStatementTest, RefusesWhatItCannotDo) {
    SqliteStatement statement(db);
    struct Case {
        const char* rule;
        int rc;
    };
    std::string text;
    int32_t v = 0;
    const Case unprepared[] = {
        {"bind before prepare", statement.bind_int32(":a", 1)},
        {"exec before prepare", statement.exec()},
        {"reset before prepare", statement.reset()},
        {"read before prepare", statement.get_string("a", text)},
        {"prepare without text", statement.prepare(nullptr)},
        {"prepare of bad SQL answers the SQLite code", statement.prepare("SELEC nothing")},
    };
    const int expected[] = {1, 1, 1, 1, 1, 1 /* SQLITE_ERROR */};
    for (size_t i = 0; i < sizeof unprepared / sizeof unprepared[0]; ++i) {
        SCOPED_TRACE(unprepared[i].rule);
        EXPECT_EQ(unprepared[i].rc, expected[i]);
    }
    EXPECT_EQ(statement.close(), 0);

    ASSERT_EQ(statement.prepare("SELECT id FROM item WHERE id = :id"), 0);
    EXPECT_EQ(statement.prepare("SELECT 1"), 1) << "already prepared";
    EXPECT_EQ(statement.bind_int32(":other", 1), 1);
    EXPECT_EQ(statement.bind_int32(nullptr, 1), 1);
    EXPECT_EQ(statement.bind_string(":id", nullptr), 1);
    EXPECT_EQ(statement.bind_null(":id"), 0);
    EXPECT_EQ(statement.exec(), 101);
    (void)v;

    // Closed statements can be prepared again, with a fresh column table.
    EXPECT_EQ(statement.close(), 0);
    ASSERT_EQ(statement.prepare("SELECT 1 AS one"), 0);
    EXPECT_EQ(statement.get_column_index_by_name("id"), -1);
    EXPECT_EQ(statement.get_column_index_by_name("one"), 0);

    // Constraint failures come back as they are.
    ASSERT_EQ(db->execute_sql("CREATE TABLE u(k TEXT UNIQUE); INSERT INTO u VALUES('x');"), 0);
    SqliteStatement dup(db);
    ASSERT_EQ(dup.prepare("INSERT INTO u VALUES(:k)"), 0);
    ASSERT_EQ(dup.bind_string(":k", "x"), 0);
    EXPECT_EQ(dup.exec(), SQLITE_CONSTRAINT);
}

TEST_F(SqliteStatementTest, BindsInAnyOrderAndRepeatedNamesShareOneValue) {
    SqliteStatement select(db);
    ASSERT_EQ(select.prepare("SELECT :b AS b, :a AS a, :b || 'x' AS b2, ?9 AS n"), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(select.bind_int32(":a", 1 + round), 0);
        ASSERT_EQ(select.bind_string(":b", round ? "second" : "first"), 0);
        ASSERT_EQ(select.bind_int32(":a", 10 + round), 0);
        ASSERT_EQ(select.bind_int32("?9", 9), 0);
        ASSERT_EQ(select.exec(), 100);
        int32_t a = 0, n = 0;
        std::string b, b2;
        EXPECT_EQ(select.get_int32("a", a), 0);
        EXPECT_EQ(select.get_string("b", b), 0);
        EXPECT_EQ(select.get_string("b2", b2), 0);
        EXPECT_EQ(select.get_int32("n", n), 0);
        EXPECT_EQ(a, 10 + round);
        EXPECT_EQ(b, round ? "second" : "first");
        EXPECT_EQ(b2, b + "x");
        EXPECT_EQ(n, 9);
        ASSERT_EQ(select.reset(), 0);
    }
}

TEST_F(SqliteStatementTest, DuplicateColumnNamesReadTheFirst) {
    SqliteStatement select(db);
    ASSERT_EQ(select.prepare("SELECT 1 AS v, 2 AS v"), 0);
    ASSERT_EQ(select.exec(), 100);
    int32_t v = 0;
    EXPECT_EQ(select.get_int32("v", v), 0);
    EXPECT_EQ(v, 1);
}

TEST_F(SqliteStatementTest, StatementOnClosedConnectionIsRefused) {
    ASSERT_EQ(db->close(), 0);
    SqliteStatement statement(db);
    EXPECT_EQ(statement.prepare("SELECT 1"), 1);
}
