// Name search and combined search of the personal cache: every host text is bound, LIKE
// patterns take "%", "_" and "/" literally.
#include "tests/quayforge_filelist_personal/personal_cache_fixture.h"

namespace filelist_test {
namespace {

using filelist::FileItems;

class PersonalSearchTest : public PersonalCacheFixture {
protected:
    void SetUp() override {
        PersonalCacheFixture::SetUp();
        ASSERT_EQ(0, open_pool());
        add({item_of("/docs/a_b.txt", false, 1, 1, 100, "m1", 4), item_of("/docs/axb.txt", false, 2, 1, 200, "m2", 4),
             item_of("/docs/100%.doc", false, 3, 1, 300, "m3", 4), item_of("/docs/1000.doc", false, 4, 1, 400, "m4", 4),
             item_of("/docs/it's.pdf", false, 5, 1, 500, "m5", 3), item_of("/docs/a_b", true, 6, 0, 600),
             item_of("/_zdx_.workspace/a_b.txt", false, 7, 1, 700, "m7", 4),
             item_of("/pics/holiday.jpg", false, 8, 1, 800, "m8", 3), item_of("/pics/x/y.JPG", false, 9, 1, 900, "m9", 3),
             item_of("/p/slash.txt", false, 10, 1, 50, "m10", 1)});
    }
    std::vector<std::string> search(const std::string& extra, const std::string& word, int start = 0, int count = 50,
                                    bool* more = nullptr, int* code = nullptr) {
        FileItems items;
        bool has_more = false;
        const int answer = pool->search_file_items(extra, word, start, count, items, has_more);
        if (more) *more = has_more;
        if (code) *code = answer;
        auto paths = paths_of(items);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    std::vector<std::string> combined(const std::string& condition, int* code = nullptr, int start = 0,
                                      int count = 50) {
        FileItems items;
        int total = -1;
        const int answer = pool->combind_search_file_items(condition, "", start, count, items, total);
        if (code) *code = answer;
        EXPECT_EQ(static_cast<int>(items.size()), answer == 0 ? total : static_cast<int>(items.size()));
        return paths_of(items);
    }
};

TEST_F(PersonalSearchTest, NameSearchMatchesLiterallyAndSkipsFoldersAndTheWorkspace) {
    const struct {
        const char* extra;
        const char* word;
        std::vector<std::string> found;
    } cases[] = {
        {"{}", "a_b", {"/docs/a_b.txt"}},
        {"{}", "100%", {"/docs/100%.doc"}},
        {"{}", "it's", {"/docs/it's.pdf"}},
        {"{}", "JPG", {"/pics/holiday.jpg", "/pics/x/y.JPG"}},
        {R"({"category":[3]})", ".", {"/docs/it's.pdf", "/pics/holiday.jpg", "/pics/x/y.JPG"}},
        {R"({"category":[1,4]})", "a", {"/docs/a_b.txt", "/docs/axb.txt", "/p/slash.txt"}},
        {R"({"category":[]})", "a_", {"/docs/a_b.txt"}},
        {"{}", "%", {"/docs/100%.doc"}},
        {"{}", "nothing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extra) + " " + c.word);
        int code = -1;
        EXPECT_EQ(c.found, search(c.extra, c.word, 0, 50, nullptr, &code));
        EXPECT_EQ(0, code);
    }
}

TEST_F(PersonalSearchTest, NameSearchPagesAndRefusesBadInput) {
    bool more = false;
    EXPECT_EQ(2u, search("{}", "doc", 0, 2, &more).size());
    EXPECT_TRUE(more);
    EXPECT_EQ(0u, search("{}", "doc", 2, 2, &more).size());
    EXPECT_FALSE(more);
    for (const auto& bad : std::vector<std::pair<std::string, std::string>>{
             {"", "a"}, {"{}", ""}, {"not json", "a"}, {R"({"category":["x"]})", "a"}}) {
        int code = 0;
        search(bad.first, bad.second, 0, 5, nullptr, &code);
        EXPECT_EQ(3, code) << bad.first << " " << bad.second;
    }
}

TEST_F(PersonalSearchTest, CombinedSearchBindsEveryValueAndOrdersNewestFirst) {
    const struct {
        const char* condition;
        std::vector<std::string> found;
    } cases[] = {
        {R"({"keyword":["a_b"]})", {"/docs/a_b.txt"}},
        {R"({"keyword":["it's"]})", {"/docs/it's.pdf"}},
        {R"({"keyword":["' OR 1=1 --"]})", {}},
        {R"({"file_ext":["jpg"]})", {"/pics/x/y.JPG", "/pics/holiday.jpg"}},
        {R"({"file_ext":["doc"],"keyword":["100"]})", {"/docs/1000.doc", "/docs/100%.doc"}},
        {R"({"file_ext":["_oc"]})", {}},
        {R"({"time":[{"from":250,"to":850}],"file_ext":["doc","pdf","jpg"]})",
         {"/pics/holiday.jpg", "/docs/it's.pdf", "/docs/1000.doc", "/docs/100%.doc"}},
        {R"({"time":[{"from":300,"to":300}],"keyword":["100"]})", {"/docs/1000.doc", "/docs/100%.doc"}},
        {R"({"include_dir":true,"keyword":["a_b"]})", {"/docs/a_b", "/docs/a_b.txt"}},
        // The categories are one group: they do not reach past the folder and space tests.
        {R"({"category":[3,1],"include_dir":false})", {"/pics/x/y.JPG", "/pics/holiday.jpg", "/docs/it's.pdf",
                                                        "/p/slash.txt"}},
        {R"({"keyword":["nothing"],"keyword1":["slash"]})", {"/p/slash.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        int code = -1;
        EXPECT_EQ(c.found, combined(c.condition, &code));
        EXPECT_EQ(0, code);
    }
    EXPECT_EQ((std::vector<std::string>{"/docs/1000.doc", "/docs/100%.doc"}),
              combined(R"({"file_ext":["doc","pdf","jpg","txt"]})", nullptr, 3, 2));
}

TEST_F(PersonalSearchTest, CombinedSearchRefusesWhatHasNothingToFilterOrCannotBeRead) {
    for (const char* bad : {R"({"include_dir":true})", "", "[", R"({"time":[{"from":1}]})",
                            R"({"category":["x"]})"}) {
        int code = 0;
        EXPECT_TRUE(combined(bad, &code).empty());
        EXPECT_EQ(3, code) << bad;
    }
    int code = -1;
    // Every personal file, no folder and nothing of the workspace.
    EXPECT_EQ(8u, combined(R"({"include_dir":false})", &code).size());
    EXPECT_EQ(0, code);
}

}  // namespace
}  // namespace filelist_test
