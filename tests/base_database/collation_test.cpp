#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "base/database/cache_file_cmp.h"
#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "tools/testkit/sandbox.h"

using base::database::cache_file_cmp;
using base::database::SqliteConnection;
using base::database::SqliteStatement;

namespace {

int cmp(const std::string& a, const std::string& b) {
    return cache_file_cmp(nullptr, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
}

}  // namespace

TEST(FileNameCollation, OrdersNamesAsTheStoresExpect) {
    struct Case {
        const char* rule;
        std::string left;
        std::string right;
        int expected;
    } cases[] = {
        {"same name in another ASCII case is equal", "Photos", "photos", 0},
        {"identical names are equal", "a.txt", "a.txt", 0},
        {"two empty names are equal", "", "", 0},
        {"a proper prefix sorts first", "Photo", "photos", -1},
        {"a proper prefix sorts first, case folded", "abc", "ABCD", -1},
        {"letters compare case-blind", "a", "B", -1},
        {"letters compare case-blind, capitals first no more", "Zebra", "apple", 1},
        {"empty sorts before anything", "", "x", -1},
        {"non-ASCII case is not folded", "\xC3\x89", "\xC3\xA9", -1},
        {"bytes above 0x7F sort after ASCII", "\xC3\xA9", "z", 1},
        {"digits sort by bytes", "file10", "file9", -1},
        {"embedded bytes count, not a NUL end", std::string("a\0b", 3), std::string("a\0c", 3), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(cmp(c.left, c.right), c.expected);
        EXPECT_EQ(cmp(c.right, c.left), -c.expected);
    }
}

TEST(FileNameCollation, MissingTextIsSmallerButEmptyNullIsEmpty) {
    EXPECT_EQ(cache_file_cmp(nullptr, 3, nullptr, 3, "abc"), -1);
    EXPECT_EQ(cache_file_cmp(nullptr, 3, "abc", 3, nullptr), -1);
    EXPECT_EQ(cache_file_cmp(nullptr, 0, nullptr, 0, ""), 0);
}

// Names that differ in case and elsewhere are where a non-transitive order corrupts an index:
// every name must still be found through the index, and ORDER BY must agree with a sort.
TEST(FileNameCollation, IndexLookupsStaySoundWithMixedCaseNames) {
    testkit::Sandbox box;
    auto db = boost::make_shared<SqliteConnection>();
    ASSERT_EQ(db->initialize(true, box.file("c.db").c_str(), nullptr, 0), 0);
    ASSERT_EQ(db->execute_sql("CREATE TABLE f(id INTEGER PRIMARY KEY, name TEXT);"
                              "CREATE INDEX idx_name ON f(name COLLATE tolmeracumbrelsort);"),
              0);
    std::vector<std::string> names;
    const char* stems[] = {"ABC", "ABD", "abc", "Abe", "aBD", "abcd", "AB", "b", "B1", "\xC3\xA9t\xC3\xA9"};
    for (int round = 0; round < 30; ++round) {
        for (const char* stem : stems) names.push_back(std::string(stem) + std::to_string(round % 7));
    }
    {
        SqliteStatement insert(db);
        ASSERT_EQ(insert.prepare("INSERT INTO f(name) VALUES(:name)"), 0);
        for (const auto& n : names) {
            ASSERT_EQ(insert.bind_string(":name", n.c_str()), 0);
            ASSERT_EQ(insert.exec(), 101);
            ASSERT_EQ(insert.reset(), 0);
        }
    }
    SqliteStatement query(db);
    ASSERT_EQ(query.prepare("SELECT count(*) AS n FROM f INDEXED BY idx_name "
                            "WHERE name COLLATE tolmeracumbrelsort = :name"),
              0);
    for (const auto& n : names) {
        std::string upper = n;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; });
        const auto expected = std::count_if(names.begin(), names.end(), [&](const std::string& o) { return cmp(o, n) == 0; });
        for (const auto& probe : {n, upper}) {
            SCOPED_TRACE(probe);
            ASSERT_EQ(query.bind_string(":name", probe.c_str()), 0);
            ASSERT_EQ(query.exec(), 100);
            int64_t found = -1;
            ASSERT_EQ(query.get_int64("n", found), 0);
            EXPECT_EQ(found, expected);
            ASSERT_EQ(query.reset(), 0);
        }
    }
    std::vector<std::string> sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) { return cmp(a, b) < 0; });
    SqliteStatement ordered(db);
    ASSERT_EQ(ordered.prepare("SELECT name FROM f ORDER BY name COLLATE tolmeracumbrelsort ASC"), 0);
    std::vector<std::string> got;
    while (ordered.exec() == 100) {
        std::string name;
        ASSERT_EQ(ordered.get_string("name", name), 0);
        got.push_back(name);
    }
    ASSERT_EQ(got.size(), sorted.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(cmp(got[i], sorted[i]), 0) << i;
    SqliteStatement check(db);
    ASSERT_EQ(check.prepare("PRAGMA integrity_check"), 0);
    ASSERT_EQ(check.exec(), 100);
    std::string verdict;
    ASSERT_EQ(check.get_string("integrity_check", verdict), 0);
    EXPECT_EQ(verdict, "ok");
}
