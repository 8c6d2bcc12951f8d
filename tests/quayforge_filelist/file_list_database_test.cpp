// The SQL layer: pages across the folder/file boundary, subtree deletes, categories, ids,
// existence, cursors, duplicates, and the query plans every statement gets.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/database/sqlite_connection.h"
#include "quayforge/filelist/filelist_cache/file_cache_schema.h"
#include "tests/quayforge_filelist/sqlite_program.h"
#include "tests/quayforge_filelist/test_cache_stores.h"
#include "tools/testkit/sandbox.h"

namespace filelist_test {
namespace {

using filelist::FileItems;

std::vector<std::string> paths_of(const FileItems& items) {
    std::vector<std::string> paths;
    for (const auto& item : items) paths.push_back(item.get<std::string>("server_path"));
    return paths;
}

class FileListDatabaseTest : public ::testing::Test {
protected:
    void open(CacheFamily family = CacheFamily::personal) {
        path = box.file(family == CacheFamily::personal ? "filecache.db" : "ec2001.db");
        auto connection = boost::make_shared<base::database::SqliteConnection>();
        ASSERT_EQ(filelist::prepare_file_cache(connection, path, schema_of(family), version_of(family)), 0);
        connection->close();
        db = std::make_unique<TestDatabase>(family);
        ASSERT_EQ(db->initialize(path.c_str(), nullptr, 0), 0);
    }
    void add(const FileItems& items) { ASSERT_EQ(db->add_file_items(items), 0); }
    // Three folders and ten files in /f, plus a row without a space, as older writers left.
    void fill_folder() {
        FileItems items;
        for (int i = 0; i < 3; ++i) items.push_back(make_item("/f/d" + std::to_string(i), true, 100 + i));
        for (int i = 0; i < 10; ++i) {
            items.push_back(make_item("/f/n" + std::to_string(i) + ".txt", false, 200 + i, 10 - i, 1000 + i));
        }
        add(items);
    }
    int sql(const std::string& text) {
        return sqlite3_exec(db->native_connection(), text.c_str(), nullptr, nullptr, nullptr);
    }
    int count_where(const std::string& where) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db->native_connection(), ("SELECT count(*) FROM file_meta WHERE " + where).c_str(), -1,
                           &statement, nullptr);
        int result = -1;
        if (sqlite3_step(statement) == SQLITE_ROW) result = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return result;
    }
    testkit::Sandbox box{"filelistdb"};
    std::string path;
    std::unique_ptr<TestDatabase> db;
};

TEST_F(FileListDatabaseTest, PagesRunAcrossTheFolderFileBoundary) {
    open();
    fill_folder();
    const struct {
        const char* rule;
        int start;
        int count;
        std::vector<std::string> expected;
    } cases[] = {
        {"page inside the folders", 0, 2, {"/f/d0", "/f/d1"}},
        {"page across the boundary", 2, 4, {"/f/d2", "/f/n0.txt", "/f/n1.txt", "/f/n2.txt"}},
        {"page starting at the first file", 3, 4, {"/f/n0.txt", "/f/n1.txt", "/f/n2.txt", "/f/n3.txt"}},
        {"page past the end", 13, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        FileItems items;
        int total = -1;
        EXPECT_EQ(db->select_by_filename_sort_asc("/f", c.start, c.count, items, &total), 0);
        EXPECT_EQ(total, 13);
        EXPECT_EQ(paths_of(items), c.expected);
    }
    FileItems by_size;
    int total = 0;
    EXPECT_EQ(db->select_by_filesize_sort_asc("/f/", 3, 2, by_size, &total), 0);
    EXPECT_EQ(paths_of(by_size), (std::vector<std::string>{"/f/n9.txt", "/f/n8.txt"}));
}

TEST_F(FileListDatabaseTest, RowsWithoutASpaceCountAsThePersonalSpace) {
    open();
    fill_folder();
    ASSERT_EQ(sql("UPDATE file_meta SET reserved1='' WHERE server_filename='d1'"), SQLITE_OK);
    ASSERT_EQ(sql("INSERT INTO file_meta(fid,parent_path,server_filename,isdir,reserved1) "
                  "VALUES(9,'/f/','ws',1,'1')"),
              SQLITE_OK);
    FileItems items;
    int total = 0;
    EXPECT_EQ(db->select_by_filename_sort_asc("/f", 0, 5, items, &total), 0);
    EXPECT_EQ(total, 13);
    EXPECT_EQ(paths_of(items), (std::vector<std::string>{"/f/d0", "/f/d1", "/f/d2", "/f/n0.txt", "/f/n1.txt"}));
    EXPECT_EQ(db->clear(kFileSpacePersonal), 0);
    EXPECT_EQ(count_where("1"), 2) << "clear of space 0 keeps rows without a space and other spaces";
}

TEST_F(FileListDatabaseTest, ItemsReadBackWithThePersonalKeys) {
    open();
    filelist::FileItem item = make_item("/k/a.doc", false, 77, 12, 1700, "abc", 4);
    item.put("wpfile", 1);
    item.put("extent", 4 | 16);
    add({item, make_item("/", true, 1)});
    FileItems items;
    int total = 0;
    ASSERT_EQ(db->select_by_filename_sort_asc("/k", 0, 10, items, &total), 0);
    ASSERT_EQ(items.size(), 1u);
    const auto& read = items[0];
    EXPECT_EQ(read.get<std::string>("server_path"), "/k/a.doc");
    EXPECT_EQ(read.get<std::string>("fs_id"), "77");
    EXPECT_EQ(read.get<std::string>("size"), "12");
    EXPECT_EQ(read.get<std::string>("md5"), "abc");
    EXPECT_EQ(read.get<std::string>("is_dir"), "0");
    EXPECT_EQ(read.get<std::string>("category"), "4");
    EXPECT_EQ(read.get<std::string>("server_mtime"), "1700");
    EXPECT_EQ(read.get<std::string>("wpfile"), "1");
    EXPECT_EQ(read.get<std::string>("knowledge_type"), "3");
    EXPECT_EQ(read.get<std::string>("knowledge_parse_status"), "2");
    // The root is stored as "/" + "/" and reads back as "/".
    FileItems root;
    ASSERT_EQ(db->select_by_filename_sort_asc("/", 0, 10, root, &total), 0);
    EXPECT_EQ(paths_of(root), std::vector<std::string>{"/"});
}

TEST_F(FileListDatabaseTest, BadItemWritesNothingOfItsBatch) {
    open();
    EXPECT_EQ(db->add_file_items({make_item("/ok/a", false, 1), make_item("no-slash", false, 2)}), 7);
    EXPECT_EQ(count_where("1"), 0) << "the batch is one transaction";
    TestPool pool(CacheFamily::personal);
    ASSERT_EQ(pool.initialize(path, 2), 0);
    EXPECT_EQ(pool.add_file_items({make_item("/ok/a", false, 1), make_item("", false, 2)}), 3);
    EXPECT_EQ(count_where("1"), 0);
}

TEST(KnowledgeBitsTest, ExtentBitsGiveTypeAndParseStatus) {
    const struct {
        std::int64_t extent;
        int type;
        int status;
    } cases[] = {{0, 0, 0}, {2, 1, 0}, {4, 3, 0}, {6, 3, 0}, {8, 0, 1}, {16, 0, 2}, {24, 0, 3}, {26, 1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extent);
        EXPECT_EQ(filelist::knowledge_type_of(c.extent), c.type);
        EXPECT_EQ(filelist::knowledge_parse_status_of(c.extent), c.status);
    }
}

int count_batches(unsigned, void* context, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql != nullptr && std::string(sql).rfind("DELETE FROM file_meta WHERE id IN", 0) == 0) {
        ++*static_cast<int*>(context);
    }
    return 0;
}

TEST_F(FileListDatabaseTest, LargeSubtreeGoesInBatchesOfFiveThousand) {
    open();
    FileItems items;
    items.push_back(make_item("/big", true, 1));
    items.push_back(make_item("/bigger/keep", false, 2));
    for (int i = 0; i < 12000; ++i) {
        items.push_back(make_item("/big/" + std::string(i % 2 ? "s/" : "") + "f" + std::to_string(i), false, 10 + i));
    }
    add(items);
    int batches = 0;
    sqlite3_trace_v2(db->native_connection(), SQLITE_TRACE_STMT, count_batches, &batches);
    EXPECT_EQ(db->remove_file_items({make_item("/big", true, 1)}), 0);
    sqlite3_trace_v2(db->native_connection(), 0, nullptr, nullptr);
    EXPECT_EQ(batches, 3);
    EXPECT_EQ(count_where("1"), 1);
    EXPECT_EQ(count_where("server_filename='keep'"), 1);
}

TEST_F(FileListDatabaseTest, RemovingAFolderTakesOnlyItsOwnSubtree) {
    open();
    const struct {
        const char* rule;
        const char* folder;
        bool is_dir;
        int remaining;
    } cases[] = {
        {"folder with is_dir 1 takes its descendants", "/A", true, 8},
        {"folder with is_dir 0 takes only its row", "/A", false, 10},
        {"an underscore is no wildcard", "/a_b", true, 9},
        {"a percent sign is no wildcard", "/c%", true, 9},
        {"letters match without regard to case", "/ab", true, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_EQ(sql("DELETE FROM file_meta"), SQLITE_OK);
        add({make_item("/A", true, 1), make_item("/A/x", false, 2), make_item("/a/y/z", false, 3),
             make_item("/a_b", true, 4), make_item("/a_b/k", false, 5), make_item("/axb/k", false, 6),
             make_item("/c%", true, 7), make_item("/c%/k", false, 8), make_item("/cd/k", false, 9),
             make_item("/AB/q", false, 10), make_item("/Ab", true, 11)});
        EXPECT_EQ(db->remove_file_items({make_item(c.folder, c.is_dir, 0)}), 0);
        EXPECT_EQ(count_where("1"), c.remaining);
    }
    EXPECT_NE(db->remove_file_items({make_item("noslash", false, 0)}), 1) << "a path without / is skipped";
}

TEST_F(FileListDatabaseTest, CategoriesAreParsedNumbersAndBoundFolders) {
    open();
    add({make_item("/m/a.mp4", false, 1, 5, 10, "", 1), make_item("/m/b.doc", false, 2, 6, 20, "", 4),
         make_item("/n/c.mp4", false, 3, 7, 30, "", 1), make_item("/n/d.bin", false, 4, 8, 40, "", 9),
         make_item("/m/e", true, 5, 0, 0, "", 1)});
    const struct {
        const char* rule;
        const char* categories;
        const char* filter;
        int code;
        std::vector<std::string> expected;
    } cases[] = {
        {"empty array lists 1 to 7", "[]", "", 0, {"/m/a.mp4", "/m/b.doc", "/n/c.mp4"}},
        {"one category", "[1]", "", 0, {"/m/a.mp4", "/n/c.mp4"}},
        {"a folder filter", "[1,4]", R"({"parent_path":"/m"})", 0, {"/m/a.mp4", "/m/b.doc"}},
        {"a filter path is a bound value", "[1]", R"({"parent_path":"/m' OR 1=1 --"})", 0, {}},
        {"a value that is no whole number", "[1,\"2x\"]", "", 1, {}},
        {"a text that is no JSON", "1) OR (1=1", "", 1, {}},
        {"an object instead of an array", R"({"a":1})", "", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        FileItems items;
        int total = -1;
        EXPECT_EQ(db->select_by_category(c.categories, c.filter, 0, 10, kSortByName, false, items, &total), c.code);
        EXPECT_EQ(paths_of(items), c.expected);
        if (c.code == 0) {
            EXPECT_EQ(total, static_cast<int>(c.expected.size()));
        }
    }
    FileItems items;
    int total = 0;
    EXPECT_EQ(db->select_by_category("[]", "", 0, 10, kSortByType, false, items, &total), 0);
    EXPECT_EQ(paths_of(items), (std::vector<std::string>{"/n/c.mp4", "/m/b.doc", "/m/a.mp4"}))
        << "sort 3 is time descending whatever the flag";
    EXPECT_EQ(db->select_by_category("[]", "", 0, 10, static_cast<FileListSortType>(4), false, items, &total), 1);
}

TEST_F(FileListDatabaseTest, IdsExistenceAndCursors) {
    open();
    add({make_item("/p/a", false, 11), make_item("/p/b", false, 12), make_item("/q", true, 13)});
    FileItems items;
    EXPECT_EQ(db->select_by_fids({12, 13, 99}, items), 0);
    EXPECT_EQ(paths_of(items), (std::vector<std::string>{"/p/b", "/q"}));

    boost::property_tree::ptree query;
    for (const char* p : {"/p/a", "/p/c", "/P/B", "bad"}) query.push_back(std::make_pair("", boost::property_tree::ptree(p)));
    boost::property_tree::ptree result;
    ASSERT_EQ(db->query_file_exist(query, result), 0);
    std::vector<std::string> answers;
    for (const auto& child : result) {
        answers.push_back(child.second.get<std::string>("server_path") + "=" + child.second.get<std::string>("exist") +
                          "/" + child.second.get<std::string>("fid"));
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"/p/a=true/11", "/p/c=false/0", "/P/B=true/12"}));

    std::string cursor = "x";
    int sync_count = -1;
    int cycle = -1;
    EXPECT_EQ(db->select_sync_cursor(cursor, sync_count, cycle, "never_written"), 0);
    EXPECT_EQ(cursor, "");
    EXPECT_EQ(sync_count, 0);
    EXPECT_EQ(cycle, 50);
    EXPECT_EQ(db->add_sync_cursor("c-7", 3, 40, "work_space_sync_info"), 0);
    EXPECT_EQ(db->select_sync_cursor(cursor, sync_count, cycle, "work_space_sync_info"), 0);
    EXPECT_EQ(cursor, "c-7");
    EXPECT_EQ(sync_count, 3);
    EXPECT_EQ(cycle, 40);
    EXPECT_EQ(db->select_sync_cursor(cursor, sync_count, cycle, ""), 1);
}

TEST_F(FileListDatabaseTest, DuplicatesUnderAFolder) {
    open();
    add({make_item("/d/a", false, 1, 10, 0, "m1"), make_item("/d/x/b", false, 2, 10, 0, "m1"),
         make_item("/d/c", false, 3, 20, 0, "m2"), make_item("/e/c", false, 4, 20, 0, "m2"),
         make_item("/d_/z", false, 5, 30, 0, "m3"), make_item("/dz/z", false, 6, 30, 0, "m3")});
    FileItems items;
    EXPECT_EQ(db->dir_by_file_md5_duplicate("/d", 0, 10, items), 0);
    EXPECT_EQ(paths_of(items).size(), 2u);
    for (const auto& item : items) EXPECT_EQ(item.get<std::string>("md5"), "m1");
    int count = -1;
    EXPECT_EQ(db->duplicate_file_total_count("/d", count), 0);
    EXPECT_EQ(count, 2);
    std::int64_t size = -1;
    EXPECT_EQ(db->duplicate_file_total_size(size), 0);
    EXPECT_EQ(size, 10 + 10 + 20 + 20 + 30 + 30);
    EXPECT_EQ(db->dir_by_file_md5_duplicate("/d", 0, 0, items), 1);
}

TEST_F(FileListDatabaseTest, SearchTextsAreBoundValues) {
    open(CacheFamily::enterprise);
    add({make_item("/w/report 2024.txt", false, 1), make_item("/w/plan\".doc", false, 2),
         make_item("/w/other", false, 3)});
    const struct {
        const char* rule;
        const char* key;
        size_t found;
    } cases[] = {{"a word", "report", 1}, {"a quote inside the phrase", "plan\"", 1},
                 {"query syntax is text", "report OR other", 0}, {"no match", "zzz", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        FileItems items;
        bool has_more = true;
        EXPECT_EQ(db->search_file_items("", c.key, 0, 10, items, has_more), 0);
        EXPECT_EQ(items.size(), c.found);
        EXPECT_FALSE(has_more);
    }
}

// Every fixed statement over file_meta reads an index; pages also come in index order.
TEST_F(FileListDatabaseTest, EveryStatementReadsAnIndex) {
    open(CacheFamily::enterprise);
    const std::string subtree =
        "parent_path COLLATE tolmeracumbrelsort >= :a AND parent_path COLLATE tolmeracumbrelsort < :b";
    std::vector<std::string> statements = {
        "SELECT count(id) as cnt FROM file_meta where parent_path COLLATE tolmeracumbrelsort = :p AND isdir=1 AND "
        "reserved1 = :s",
        "SELECT count(id) as cnt FROM file_meta where parent_path COLLATE tolmeracumbrelsort = :p AND isdir=1 AND "
        "(reserved1='' OR reserved1=:s)",
        "SELECT count(id) as cnt FROM file_meta where parent_path COLLATE tolmeracumbrelsort = :p AND isdir=0",
        "DELETE FROM file_meta WHERE id IN (SELECT id FROM file_meta WHERE " + subtree + " LIMIT 5000)",
        "DELETE FROM file_meta where parent_path COLLATE tolmeracumbrelsort = :p AND server_filename COLLATE "
        "tolmeracumbrelsort = :n",
        "SELECT id,fid FROM file_meta where parent_path COLLATE tolmeracumbrelsort = :p AND server_filename COLLATE "
        "tolmeracumbrelsort = :n",
        "SELECT fid FROM file_meta where fid in (1,2,3)",
        filelist::fulltext_search_text(CacheFamily::enterprise),
        filelist::STR_SQL_DUPLICATE_PAGE,
        filelist::STR_SQL_DUPLICATE_COUNT,
        "SELECT count(id) as cnt FROM file_meta WHERE isdir=0 AND (reserved1='' OR reserved1='0') AND category IN "
        "(1,2) AND parent_path COLLATE tolmeracumbrelsort = :parent_path",
    };
    std::vector<std::string> pages;
    for (const bool folders : {true, false}) {
        for (const auto sort : {kSortByName, kSortBySize, kSortByTime}) {
            for (const bool descending : {false, true}) {
                for (const auto family : {CacheFamily::personal, CacheFamily::enterprise}) {
                    pages.push_back(filelist::page_statement_text(family, folders, family == CacheFamily::personal,
                                                                  sort, descending));
                }
            }
        }
    }
    // Enough rows that the planner sees a real table.
    run_sqlite3(path, "ANALYZE;");
    for (const bool page_list : {false, true}) {
        for (const auto& statement : page_list ? pages : statements) {
            SCOPED_TRACE(statement);
            const std::string plan = run_sqlite3(path, "EXPLAIN QUERY PLAN " + statement + ";");
            EXPECT_NE(plan.find("USING"), std::string::npos) << plan;
            EXPECT_EQ(plan.find("SCAN file_meta\n"), std::string::npos) << plan;
            EXPECT_EQ(plan.find("LIKE"), std::string::npos);
            if (page_list) {
                EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
            }
        }
    }
}

}  // namespace
}  // namespace filelist_test
