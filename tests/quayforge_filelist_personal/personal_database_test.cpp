// Rows in and out of filecache.db: listings, inserts, reads, clears, tags, finger and full data.
#include <boost/property_tree/ptree.hpp>

#include "tests/quayforge_filelist/sqlite_program.h"
#include "tests/quayforge_filelist_personal/personal_cache_fixture.h"

namespace filelist_test {
namespace {

using filelist::FileItem;
using filelist::FileItems;
using PersonalDatabaseTest = PersonalCacheFixture;

TEST_F(PersonalDatabaseTest, ListingPagesFoldersFirstInEachOrderWithTotals) {
    ASSERT_EQ(0, open_pool());
    add({item_of("/d/f2", true, 2, 0, 30), item_of("/d/f1", true, 1, 0, 20), item_of("/d/f3", true, 3, 0, 10),
         item_of("/d/b.txt", false, 12, 300, 5), item_of("/d/a.txt", false, 11, 100, 9),
         item_of("/d/C.txt", false, 13, 200, 1), item_of("/d/e.txt", false, 14, 50, 7),
         item_of("/d/d.txt", false, 15, 400, 3), item_of("/d/f1/deep.txt", false, 16)});
    const struct {
        FileListSortType sort;
        bool descending;
        std::vector<std::string> page;
    } cases[] = {
        {kSortByName, false, {"/d/f3", "/d/a.txt", "/d/b.txt", "/d/C.txt"}},
        {kSortByName, true, {"/d/f1", "/d/e.txt", "/d/d.txt", "/d/C.txt"}},
        {kSortBySize, false, {"/d/f3", "/d/e.txt", "/d/a.txt", "/d/C.txt"}},
        {kSortByTime, true, {"/d/f3", "/d/a.txt", "/d/e.txt", "/d/b.txt"}},
        {kSortByTime, false, {"/d/f2", "/d/C.txt", "/d/d.txt", "/d/b.txt"}},
        {kSortByType, false, {"/d/f3", "/d/a.txt", "/d/e.txt", "/d/b.txt"}},
    };
    for (const auto& c : cases) {
        for (const char* folder : {"/d", "/d/"}) {
            SCOPED_TRACE(std::to_string(c.sort) + (c.descending ? " desc " : " asc ") + folder);
            FileItems items;
            int total = 0;
            ASSERT_EQ(0, pool->select_file_items(folder, 2, 4, c.sort, c.descending, items, total));
            EXPECT_EQ(8, total);
            EXPECT_EQ(c.page, paths_of(items));
        }
    }
}

TEST_F(PersonalDatabaseTest, WorkspaceFoldersAreListedOnlyInTheWorkspace) {
    ASSERT_EQ(0, open_pool());
    add({item_of("/_zdx_.workspace/team", true, 1), item_of("/_zdx_.workspace/doc.txt", false, 2),
         item_of("/_ZDX_.WORKSPACE/Upper", true, 3), item_of("/_zdx_.workspaceX", true, 4),
         item_of("/home", true, 5)});
    EXPECT_EQ("/_zdx_.workspace/|team|1\n/_ZDX_.WORKSPACE/|Upper|1\n/|_zdx_.workspaceX|0\n/|home|0\n",
              sql("SELECT parent_path, server_filename, reserved1 FROM file_meta WHERE isdir=1 ORDER BY fid;"));
    FileItems items;
    int total = 0;
    ASSERT_EQ(0, pool->select_file_items("/_zdx_.workspace", 0, 10, kSortByName, false, items, total));
    EXPECT_EQ((std::vector<std::string>{"/_zdx_.workspace/team", "/_ZDX_.WORKSPACE/Upper",
                                        "/_zdx_.workspace/doc.txt"}),
              paths_of(items));
    items.clear();
    // A listing of the root shows personal folders only.
    ASSERT_EQ(0, pool->select_file_items("/", 0, 10, kSortByName, false, items, total));
    EXPECT_EQ((std::vector<std::string>{"/_zdx_.workspaceX", "/home"}), paths_of(items));
    for (const auto& path_space : std::vector<std::pair<std::string, int>>{
             {"/_zdx_.workspace", 1}, {"/_ZDX_.workspace/a", 1}, {"/_zdx_.workspaceX", 0}, {"/_zdx_", 0}, {"/", 0}}) {
        EXPECT_EQ(path_space.second, filelist::PersonalFileListDatabase::space_of(path_space.first))
            << path_space.first;
    }
}

TEST_F(PersonalDatabaseTest, RecordsRoundTripWithNullDigestsKnowledgeBitsAndCaseFolding) {
    ASSERT_EQ(0, open_pool());
    FileItem six = item_of("/k/six", false, 6, 1, 1, "m6");
    six.put("extent", 6);
    six.put("wpfile", 2);
    FileItem twenty_four = item_of("/k/twentyfour", false, 24, 1, 1, "m24");
    twenty_four.put("extent", 24);
    FileItem sixteen = item_of("/k/sixteen", false, 16, 1, 1, "m16");
    sixteen.put("extent", 16);
    add({item_of("/", true, 1), item_of("/k/empty.txt", false, 2), six, twenty_four, sixteen,
         item_of("/k/Readme.txt", false, 30, 1), item_of("/k/README.TXT", false, 31, 2),
         item_of("/k/Ä.txt", false, 32), item_of("/k/ä.txt", false, 33)});
    EXPECT_EQ("/|/\n", sql("SELECT parent_path, server_filename FROM file_meta WHERE fid=1;"));
    EXPECT_EQ("1\n", sql("SELECT md5 IS NULL FROM file_meta WHERE fid=2;"));
    EXPECT_EQ("README.TXT|31|2\n",
              sql("SELECT server_filename, fid, file_size FROM file_meta WHERE server_filename LIKE 'readme.txt';"));
    EXPECT_EQ("2\n", sql("SELECT count(*) FROM file_meta WHERE fid IN (32, 33);"));
    FileItems items;
    int total = 0;
    ASSERT_EQ(0, pool->select_file_items("/k", 0, 20, kSortByName, false, items, total));
    std::map<std::string, FileItem> by_path;
    for (const auto& item : items) by_path[item.get<std::string>("server_path")] = item;
    EXPECT_EQ("", by_path["/k/empty.txt"].get<std::string>("md5"));
    EXPECT_EQ(0u, by_path["/k/empty.txt"].count("wpfile"));
    EXPECT_EQ(0, by_path["/k/empty.txt"].get<int>("knowledge_type"));
    const struct {
        const char* path;
        int type;
        int status;
    } bits[] = {{"/k/six", 3, 0}, {"/k/twentyfour", 0, 3}, {"/k/sixteen", 0, 2}};
    for (const auto& bit : bits) {
        EXPECT_EQ(bit.type, by_path[bit.path].get<int>("knowledge_type")) << bit.path;
        EXPECT_EQ(bit.status, by_path[bit.path].get<int>("knowledge_parse_status")) << bit.path;
    }
    EXPECT_EQ(2, by_path["/k/six"].get<int>("wpfile"));
    // A record missing a required key is refused and nothing of the batch is written.
    FileItem broken = item_of("/k/broken", false, 99);
    broken.erase("size");
    EXPECT_EQ(3, pool->add_file_items({item_of("/k/first", false, 98), broken}));
    EXPECT_EQ("0\n", sql("SELECT count(*) FROM file_meta WHERE fid IN (98, 99);"));
}

TEST_F(PersonalDatabaseTest, ClearingASpaceDeletesInBatchesAndKeepsTheOtherSpaceAndCursors) {
    ASSERT_EQ(0, open_pool());
    EXPECT_EQ("", sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 25000) "
                      "INSERT INTO file_meta(fid,parent_path,server_filename,isdir,reserved1) "
                      "SELECT i, '/p/', 'f' || i, 0, CASE WHEN i % 2 = 0 THEN '0' ELSE '' END FROM n;"
                      "INSERT INTO file_meta(fid,parent_path,server_filename,isdir,reserved1) "
                      "VALUES(1, '/_zdx_.workspace/', 'w', 0, '1');"));
    ASSERT_EQ(0, pool->clear(kFileSpaceWorkspace));
    EXPECT_EQ("25000\n", sql("SELECT count(*) FROM file_meta;"));
    ASSERT_EQ(0, pool->clear(kFileSpacePersonal));
    EXPECT_EQ("0\n", sql("SELECT count(*) FROM file_meta;"));
    EXPECT_EQ("sync_info|null|0|50\n", sql("SELECT * FROM sync_cursor;"));
}

TEST_F(PersonalDatabaseTest, TagsReplaceTheWholeSetAndCountIsPersonalOnly) {
    ASSERT_EQ(0, open_pool());
    add({item_of("/t/a", false, 7), item_of("/t/b", false, 8), item_of("/_zdx_.workspace/w", false, 9)});
    EXPECT_EQ("", sql("UPDATE file_meta SET reserved6 = 5;"));
    FileItem tag;
    tag.put("fs_id", 7);
    tag.put("tag", 2);
    ASSERT_EQ(0, pool->update_file_usage_tag({tag}));
    EXPECT_EQ("7|2\n8|0\n9|0\n", sql("SELECT fid, ifnull(reserved6, 0) FROM file_meta ORDER BY fid;"));
    EXPECT_EQ(3, pool->update_file_usage_tag({}));
    FileItem unreadable;
    unreadable.put("fs_id", "x");
    EXPECT_EQ(3, pool->update_file_usage_tag({unreadable}));
    EXPECT_EQ("7|2\n", sql("SELECT fid, reserved6 FROM file_meta WHERE reserved6 <> 0;"));
    int count = 0;
    ASSERT_EQ(0, pool->get_cache_file_total_count(count));
    EXPECT_EQ(2, count);
}

TEST_F(PersonalDatabaseTest, FingerAndFullDataPageByKeyInFidOrder) {
    ASSERT_EQ(0, open_pool());
    EXPECT_EQ("", sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 2500) "
                      "INSERT INTO file_meta(fid,parent_path,server_filename,isdir,server_mtime,md5,reserved1) "
                      "SELECT (i * 7919) % 2503, CASE WHEN i % 5 = 0 THEN '/a/b/' ELSE '/a/' END, 'f' || i, 0, i, "
                      "'m' || i, CASE WHEN i % 10 = 3 THEN '1' ELSE '0' END FROM n;"
                      // Two rows share a file id: the key pages keep both.
                      "INSERT INTO file_meta(fid,parent_path,server_filename,isdir,server_mtime,reserved1) "
                      "VALUES(5, '/a/', 'twin', 1, 1, '0');"));
    const auto expected = [&](const std::string& where) {
        return sql("SELECT fid FROM file_meta WHERE " + where + " ORDER BY fid, id;");
    };
    const auto pages = [&](const std::string& folder, bool full, int size) {
        std::string fids;
        for (int start = 0;; start += size) {
            FileItems items;
            const int code = full ? pool->get_file_diff_full_data_items(start, size, items)
                                  : pool->get_file_diff_check_finger_data_items(folder, start, size, items);
            EXPECT_EQ(0, code);
            for (const auto& item : items) fids += item.get<std::string>("fs_id") + "\n";
            if (static_cast<int>(items.size()) < size) break;
        }
        return fids;
    };
    EXPECT_EQ(expected("reserved1 IN ('', '0')"), pages("", false, 300));
    EXPECT_EQ(expected("reserved1 IN ('', '0')"), pages("", true, 1000));
    EXPECT_EQ(expected("reserved1 IN ('', '0') AND parent_path = '/a/'"), pages("/a", false, 256));
    // A caller that jumps gets the offset page.
    FileItems jump;
    ASSERT_EQ(0, pool->get_file_diff_check_finger_data_items("", 10, 3, jump));
    EXPECT_EQ(sql("SELECT fid FROM file_meta WHERE reserved1 IN ('', '0') ORDER BY fid, id LIMIT 10, 3;"),
              jump[0].get<std::string>("fs_id") + "\n" + jump[1].get<std::string>("fs_id") + "\n" +
                  jump[2].get<std::string>("fs_id") + "\n");
    EXPECT_EQ(2u, jump[0].size());
    // The continued pages walk the fid index, never a sort of the table.
    const std::string plan = sql(
        ".parameter set :last_fid 0\n.parameter set :last_id 0\n.parameter set :start_index 0\n"
        ".parameter set :total_count 10\nEXPLAIN QUERY PLAN SELECT id,fid,server_mtime FROM file_meta where "
        "(reserved1='' OR reserved1 = '0') AND (fid, id) > (:last_fid, :last_id) ORDER BY fid ASC, id ASC "
        "limit :start_index,:total_count;");
    EXPECT_NE(std::string::npos, plan.find("idx_filemeta_fid")) << plan;
    EXPECT_EQ(std::string::npos, plan.find("TEMP B-TREE")) << plan;
}

}  // namespace
}  // namespace filelist_test

namespace filelist_test {
namespace {

TEST_F(PersonalDatabaseTest, DuplicatesOfAFolderStayInsideItsSubtree) {
    ASSERT_EQ(0, open_pool());
    add({item_of("/a_b/one.txt", false, 1, 10, 1, "same"), item_of("/a_b/deep/two.txt", false, 2, 10, 2, "same"),
         item_of("/axb/three.txt", false, 3, 10, 3, "same"), item_of("/axb/four.txt", false, 4, 10, 4, "same"),
         item_of("/a_b/lone.txt", false, 5, 10, 5, "other")});
    FileItems items;
    ASSERT_EQ(0, pool->dir_by_file_md5_duplicate("/a_b/", 0, 10, items));
    auto paths = paths_of(items);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ((std::vector<std::string>{"/a_b/deep/two.txt", "/a_b/one.txt"}), paths);
    int count = 0;
    ASSERT_EQ(0, pool->duplicate_file_total_count("/a_b/", count));
    EXPECT_EQ(2, count);
    std::int64_t size = 0;
    ASSERT_EQ(0, pool->duplicate_file_total_size(size));
    EXPECT_EQ(40, size) << "the total size counts every space's duplicates";
}

}  // namespace
}  // namespace filelist_test
