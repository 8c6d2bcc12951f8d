#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <sqlite3.h>

#include "base/database/fts5_lsh_functions.h"
#include "base/database/fts5_mars_tokenizer.h"
#include "base/database/sqlite_connection.h"
#include "base/database/sqlite_statement.h"
#include "tools/testkit/sandbox.h"

using namespace base::database;

namespace {

struct Token {
    std::string text;
    int start;
    int end;
    bool operator==(const Token& o) const { return text == o.text && start == o.start && end == o.end; }
};

std::ostream& operator<<(std::ostream& os, const Token& t) {
    return os << "'" << t.text << "'(" << t.start << "-" << t.end << ")";
}

int collect(void* context, int flags, const char* token, int length, int start, int end) {
    EXPECT_EQ(flags, 0);
    static_cast<std::vector<Token>*>(context)->push_back({std::string(token, static_cast<size_t>(length)), start, end});
    return 0;
}

std::vector<Token> mars(const std::string& text) {
    std::vector<Token> tokens;
    EXPECT_EQ(tokenize(&tokens, text.data(), 0, static_cast<int>(text.size()), collect), 0);
    return tokens;
}

std::vector<Token> lsh(const std::string& text) {
    std::vector<Token> tokens;
    EXPECT_EQ(lsh_tokenize(&tokens, text.data(), 0, static_cast<int>(text.size()), collect), 0);
    return tokens;
}

class Fts5Test : public ::testing::Test {
protected:
    void SetUp() override {
        db = boost::make_shared<SqliteConnection>();
        ASSERT_EQ(db->initialize(true, box.file("f.db").c_str(), nullptr, 0), 0);
    }
    std::string one_text(const std::string& sql) {
        SqliteStatement s(db);
        EXPECT_EQ(s.prepare(sql.c_str()), 0);
        EXPECT_EQ(s.exec(), 100);
        std::string out;
        EXPECT_EQ(s.get_string("r", out), 0);
        return out;
    }
    testkit::Sandbox box{"fts"};
    boost::shared_ptr<SqliteConnection> db;
};

}  // namespace

TEST(MarsTokenizer, SplitsNamesIntoWordsAndCharacters) {
    struct Case {
        const char* rule;
        std::string text;
        std::vector<Token> tokens;
    } cases[] = {
        {"letters lower-cased, digits apart, punctuation skipped", "My Photo2023.JPG",
         {{"my", 0, 2}, {"photo", 3, 8}, {"2023", 8, 12}, {"jpg", 13, 16}}},
        {"underscore and hyphen separate", "a_b-c", {{"a", 0, 1}, {"b", 2, 3}, {"c", 4, 5}}},
        {"each CJK character is a token", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE4\xBB\xB6",
         {{"\xE4\xB8\xAD", 0, 3}, {"\xE6\x96\x87", 3, 6}, {"\xE6\x96\x87", 6, 9}, {"\xE4\xBB\xB6", 9, 12}}},
        {"accented letters stand alone", "R\xC3\xA9sum\xC3\xA9",
         {{"r", 0, 1}, {"\xC3\xA9", 1, 3}, {"sum", 3, 6}, {"\xC3\xA9", 6, 8}}},
        {"a character cut by the end keeps the bytes present", "ab\xE4\xB8", {{"ab", 0, 2}, {"\xE4\xB8", 2, 4}}},
        {"stray continuation bytes are separators", "a\x80\xBF" "b", {{"a", 0, 1}, {"b", 3, 4}}},
        {"a broken sequence stops at the next lead byte", "\xE4\xB8\xE6\x96\x87",
         {{"\xE4\xB8", 0, 2}, {"\xE6\x96\x87", 2, 5}}},
        {"a broken sequence does not swallow ASCII", "\xE4" "ab", {{"\xE4", 0, 1}, {"ab", 1, 3}}},
        {"a NUL ends the text", std::string("ab\0cd", 5), {{"ab", 0, 2}}},
        {"only separators give nothing", " .,;-", {}},
        {"a long run is one token", std::string(100, 'A'), {{std::string(100, 'a'), 0, 100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(mars(c.text), c.tokens);
    }
}

TEST(LshcodeTokenizer, CutsAtHashes) {
    EXPECT_EQ(lsh("#a1##b2#c3#"), (std::vector<Token>{{"a1", 1, 3}, {"b2", 5, 7}, {"c3", 8, 10}}));
    EXPECT_EQ(lsh("Ab"), (std::vector<Token>{{"Ab", 0, 2}}));
    EXPECT_TRUE(lsh("###").empty());
    std::vector<Token> none;
    EXPECT_EQ(lsh_tokenize(&none, nullptr, 0, 4, collect), 0);
    EXPECT_TRUE(none.empty());
}

TEST(TokenizerHelpers, ClassesCountsAndNumbers) {
    EXPECT_EQ(getUtf8CharCount("\xE4\xB8\xAD" "a", 0, 4), 2);
    EXPECT_EQ(getUtf8CharCount("\x80\x81" "a", 0, 3), 3);
    EXPECT_EQ(getUtf8CharCount("abc", 2, 2), 0);
    const unsigned char bytes[] = {'5', 'q', 0xC3, 0xE4, 0xF0, 0xF8, 0xFC, 0x80, '_', 0x7F};
    const int classes[] = {0, 1, 2, 3, 4, 5, 6, -1, -1, -1};
    const int counts[] = {1, 1, 2, 3, 4, 5, 6, 0, 1, 1};
    for (size_t i = 0; i < sizeof bytes; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(getType(bytes[i]), classes[i]);
        EXPECT_EQ(getUtf8CharByteCount(bytes[i]), counts[i]);
    }
    char* s = substring("HeLLo", 1, 10, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "ello");
    sqlite3_free(s);
    EXPECT_EQ(substring("abc", 3, 1, 0), nullptr);
    EXPECT_EQ(substring("abc", -1, 1, 0), nullptr);

    double v[3];
    EXPECT_EQ(getNumberFromString("1.5,, x,-2e1,3junk", 18, v, 3), -1) << "x reads as 0, a fourth number";
    EXPECT_EQ(getNumberFromString("1.5,,-2e1,3junk", 15, v, 3), 3);
    EXPECT_DOUBLE_EQ(v[0], 1.5);
    EXPECT_DOUBLE_EQ(v[1], -20);
    EXPECT_DOUBLE_EQ(v[2], 3);
    EXPECT_EQ(getNumberFromString("1,2,3,4", 7, v, 3), -1) << "more numbers than room";
    const double a[] = {1, 2, 3}, b[] = {1, 2, 4};
    EXPECT_DOUBLE_EQ(calCos(a, 3, b, 3), 0.75);
    EXPECT_DOUBLE_EQ(calCos(a, 3, b, 2), 0.0);
}

// The tokens as FTS5 itself sees them: highlight() marks each token at its byte offsets.
TEST_F(Fts5Test, MarsTableIndexesAndFindsNames) {
    ASSERT_EQ(db->execute_sql("CREATE VIRTUAL TABLE full_text_search_file_v2 USING fts5("
                              "server_filename, parent_path UNINDEXED, tokenize = 'mars')"),
              0);
    SqliteStatement insert(db);
    ASSERT_EQ(insert.prepare("INSERT INTO full_text_search_file_v2 VALUES(:n, '/')"), 0);
    for (const char* name : {"My Photo2023.JPG", "R\xC3\xA9sum\xC3\xA9.docx", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE4\xBB\xB6.txt"}) {
        ASSERT_EQ(insert.bind_string(":n", name), 0);
        ASSERT_EQ(insert.exec(), 101);
        ASSERT_EQ(insert.reset(), 0);
    }
    EXPECT_EQ(one_text("SELECT highlight(full_text_search_file_v2, 0, '[', ']') AS r FROM full_text_search_file_v2 "
                       "WHERE full_text_search_file_v2 MATCH 'my OR photo OR 2023 OR jpg'"),
              "[My] [Photo][2023].[JPG]");
    EXPECT_EQ(one_text("SELECT highlight(full_text_search_file_v2, 0, '[', ']') AS r FROM full_text_search_file_v2 "
                       "WHERE full_text_search_file_v2 MATCH 'r OR sum OR docx'"),
              "[R]\xC3\xA9[sum]\xC3\xA9.[docx]");
    struct Query {
        const char* match;
        const char* rowids;
    } queries[] = {
        {"photo", "1"}, {"PHOTO AND 2023", "1"}, {"\xC3\xA9", "2"}, {"\xE6\x96\x87", "3"},
        {"\"\xE4\xB8\xAD\xE6\x96\x87\"", "3"}, {"jp*", "1"}, {"nothing", ""},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.match);
        SqliteStatement s(db);
        ASSERT_EQ(s.prepare("SELECT group_concat(rowid) AS r FROM full_text_search_file_v2 "
                            "WHERE full_text_search_file_v2 MATCH :q"),
                  0);
        ASSERT_EQ(s.bind_string(":q", q.match), 0);
        ASSERT_EQ(s.exec(), 100);
        std::string r;
        EXPECT_EQ(s.get_string("r", r), 0);
        EXPECT_EQ(r, q.rowids);
    }
}

TEST_F(Fts5Test, NulInsideStoredTextEndsTokenizingWithoutError) {
    ASSERT_EQ(db->execute_sql("CREATE VIRTUAL TABLE n USING fts5(name, tokenize = 'mars')"), 0);
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db->native_connection(), "INSERT INTO n VALUES(?1)", -1, &raw, nullptr), SQLITE_OK);
    sqlite3_bind_text(raw, 1, "abc\0def", 7, SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(raw), SQLITE_DONE);
    sqlite3_finalize(raw);
    EXPECT_EQ(one_text("SELECT count(*) AS r FROM n WHERE n MATCH 'abc'"), "1");
    EXPECT_EQ(one_text("SELECT count(*) AS r FROM n WHERE n MATCH 'def'"), "0");
}

TEST_F(Fts5Test, LshsearchScoresStoredVectors) {
    ASSERT_EQ(db->execute_sql("CREATE VIRTUAL TABLE v USING fts5(codes, vec UNINDEXED, tokenize = 'lshcode');"
                              "INSERT INTO v(rowid, codes, vec) VALUES(1, 'a1#b2#c3', '[1,2,4]');"
                              "INSERT INTO v(rowid, codes, vec) VALUES(2, 'a1#b2#c3', '[1,2]');"
                              "INSERT INTO v(rowid, codes, vec) VALUES(3, 'a1#b2#c3', '[1,2,3]');"
                              "INSERT INTO v(rowid, codes, vec) VALUES(4, 'a1#b2#c3', '[]');"),
              0);
    struct Case {
        const char* rule;
        const char* args;
        const char* scores;
    } cases[] = {
        {"distance 1 scores 0.75, unequal lengths 0, identical 1", "'1,2,3', 1, 3", "0.75,0.00,1.00,0.00"},
        {"too few phrase hits score 0", "'1,2,3', 1, 4", "0.00,0.00,0.00,0.00"},
        {"default minimum of 6 hits", "'1,2,3'", "0.00,0.00,0.00,0.00"},
        {"empty slots keep their defaults", "'1,2,3', NULL, 3, NULL", "0.75,0.00,1.00,0.00"},
        {"vectors longer than the capacity score 0", "'1,2,3', 1, 3, 2", "0.00,0.00,0.00,0.00"},
        {"an empty query scores 0", "'', 1, 3", "0.00,0.00,0.00,0.00"},
        {"zero capacity scores 0", "'1,2,3', 1, 3, 0", "0.00,0.00,0.00,0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(one_text(std::string("SELECT group_concat(s, ',') AS r FROM (SELECT printf('%.2f', lshsearch(v, ") +
                           c.args + ")) AS s FROM v WHERE v MATCH 'a1 OR b2 OR c3' ORDER BY rowid)"),
                  c.scores);
    }
}
