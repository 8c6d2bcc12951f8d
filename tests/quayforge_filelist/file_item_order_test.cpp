// Local order of pages and the JSON and flat records the host receives.
#include <gtest/gtest.h>

#include "base/util/ptree_json.h"
#include "quayforge/filelist/file_list_manager.h"
#include "tests/quayforge_filelist/manager_fixture.h"
#include "tests/quayforge_filelist/test_cache_stores.h"

namespace filelist_test {
namespace {

using filelist::FileItems;
using filelist::FileListManager;

FileItems named(const std::vector<std::pair<std::string, bool>>& entries) {
    FileItems items;
    for (const auto& entry : entries) items.push_back(make_item("/p/" + entry.first, entry.second, 1));
    return items;
}

std::vector<std::string> names(const FileItems& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        const std::string path = item.get<std::string>("server_path", "");
        out.push_back(path.substr(path.rfind('/') + 1));
    }
    return out;
}

TEST(FileItemOrderTest, SortTable) {
    const FileItems mixed = named({{"x.txt", false}, {"b", true}, {"y", false}, {"A10", true}, {"a2", true}});
    const FileItems typed = named({{"n.zip", false}, {"m.doc", false}, {"k", false}, {"b.doc", false}, {"z", true}});
    const struct {
        const char* rule;
        FileItems items;
        int sort;
        bool descending;
        std::vector<std::string> expected;
    } cases[] = {
        {"by name: folders first, digits by value, case ignored", mixed, kSortByName, false,
         {"a2", "A10", "b", "x.txt", "y"}},
        {"by name descending: folders still first", mixed, kSortByName, true, {"b", "A10", "a2", "y", "x.txt"}},
        {"by type: empty type first, then by name within a type", typed, kSortByType, false,
         {"z", "k", "b.doc", "m.doc", "n.zip"}},
        {"by type descending", typed, kSortByType, true, {"z", "n.zip", "m.doc", "b.doc", "k"}},
        {"by size keeps the delivered order", mixed, kSortBySize, false, {"x.txt", "b", "y", "A10", "a2"}},
        {"by time keeps the delivered order", mixed, kSortByTime, true, {"x.txt", "b", "y", "A10", "a2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        FileItems items = c.items;
        filelist::order_items(items, c.sort, c.descending);
        EXPECT_EQ(names(items), c.expected);
    }
    FileItems without_path = named({{"b", false}});
    without_path.push_back(filelist::FileItem());
    FileListManager::custom_sort_by_name(without_path, false);
    EXPECT_EQ(names(without_path).front(), "") << "no path sorts as an empty name";
}

TEST(FileItemOrderTest, JsonTextMatchesTheTreeWriter) {
    FileItems items = {make_item("/a/\"q\"\\ü/\t", false, 7)};
    filelist::FileItem nested;
    nested.put("server_path", "/n");
    nested.put("inner.key", "v");
    items.push_back(nested);
    std::string text;
    int count = -1;
    EXPECT_EQ(FileListManager::fill_file_item_string(items, text, count), 0);
    EXPECT_EQ(count, 2);
    std::string expected = "[";
    for (const auto& item : items) {
        std::string one = base::util::convert_ptree_to_string(item);
        one.pop_back();
        expected += (expected.size() > 1 ? "," : "") + one;
    }
    EXPECT_EQ(text, expected + "]");
    EXPECT_EQ(FileListManager::fill_file_item_string({}, text, count), 0);
    EXPECT_EQ(text, "[]");
    EXPECT_EQ(count, 0);
}

TEST(FileItemOrderTest, FlatRecordsStopAtTheFirstIncompleteItem) {
    FileItems items;
    for (int i = 0; i < 1500; ++i) items.push_back(make_item("/r/" + std::to_string(i), i % 2 == 0, i, i, i, "m"));
    std::vector<filelist::FileItemRecord> records(filelist::kFileItemArraySize);
    filelist::FileItemArray array = {};
    int count = 0;
    EXPECT_EQ(FileListManager::fill_file_item_array(items, array, records.data(), count), 0);
    EXPECT_EQ(count, 1000);
    EXPECT_STREQ(array[999]->server_path, "/r/999");
    EXPECT_EQ(array[998]->is_dir, true);
    EXPECT_EQ(array[999]->fs_id, 999);
    for (int i = 0; i < count; ++i) {
        delete[] records[i].server_path;
        delete[] records[i].md5;
    }
    FileItems broken = {make_item("/ok", false, 1)};
    broken.push_back(filelist::FileItem());
    std::vector<filelist::FileItemRecord> two(2);
    EXPECT_EQ(FileListManager::fill_file_item_array(broken, array, two.data(), count), 1);
    delete[] two[0].server_path;
    delete[] two[0].md5;
}

}  // namespace
}  // namespace filelist_test
