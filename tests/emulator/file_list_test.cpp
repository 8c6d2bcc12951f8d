#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "tests/emulator/emulator_fixture.h"
#include "tools/emulator/digest.h"

namespace {

std::vector<std::string> names(const nlohmann::json& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e["server_filename"].get<std::string>());
    return out;
}

class FileListTest : public EmulatorTest {
protected:
    void SetUp() override {
        EmulatorTest::SetUp();
        put("/docs/b.txt", std::string(30, 'b'));
        put("/docs/A.txt", std::string(10, 'a'));
        put("/docs/c.mp4", std::string(20, 'c'));
        mkdir("/docs/zsub");
        mkdir("/docs/empty");
        put("/docs/zsub/inner.jpg", "x");
    }
};

TEST_F(FileListTest, ListsAPageInTheAskedOrderWithFoldersFirst) {
    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> expected;
    } cases[] = {
        {"by name ascending", "&order=name&desc=0", {"empty", "zsub", "A.txt", "b.txt", "c.mp4"}},
        {"by name descending", "&order=name&desc=1", {"zsub", "empty", "c.mp4", "b.txt", "A.txt"}},
        {"by size ascending", "&order=size&desc=0", {"empty", "zsub", "A.txt", "c.mp4", "b.txt"}},
        {"second page of two", "&order=name&desc=0&page=2&num=2", {"A.txt", "b.txt"}},
        {"page past the end is empty", "&order=name&page=9&num=2", {}},
        {"folders only", "&folder=1&web=1&order=name&desc=0", {"empty", "zsub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto j = post("api/list?dir=" + kernel_encode("/docs") + c.query, " ");
        ASSERT_EQ(j["errno"], 0) << j.dump();
        EXPECT_EQ(names(j["list"]), c.expected);
    }
    auto j = post("api/list?dir=" + kernel_encode("/docs") + "&folder=1", " ");
    for (const auto& e : j["list"]) {
        EXPECT_EQ(e["dir_empty"], e["server_filename"] == "empty" ? 1 : 0) << e.dump();
        EXPECT_EQ(e["isdir"], 1);
    }
}

TEST_F(FileListTest, ListEntriesCarryWhatTheRecordReaderRequires) {
    auto j = post("api/list?dir=" + kernel_encode("/docs") + "&page=1&num=100", " ");
    ASSERT_EQ(j["list"].size(), 5u);
    std::set<std::int64_t> ids;
    for (const auto& e : j["list"]) {
        for (const char* key : {"fs_id", "path", "isdir", "server_mtime", "local_mtime", "size", "category"}) {
            EXPECT_TRUE(e.contains(key)) << key << " in " << e.dump();
        }
        ids.insert(e["fs_id"].get<std::int64_t>());
        if (e["server_filename"] == "c.mp4") {
            EXPECT_EQ(e["category"], 1);
            EXPECT_EQ(e["md5"], emulator::md5_hex(std::string(20, 'c')));
        }
    }
    EXPECT_EQ(ids.size(), 5u) << "ids are unique";
}

TEST_F(FileListTest, RefusesMissingFoldersAndBadPaths) {
    EXPECT_EQ(post("api/list?dir=" + kernel_encode("/nothing"), " ")["errno"], -9);
    EXPECT_EQ(post("api/list?dir=" + kernel_encode("/docs/A.txt"), " ")["errno"], -9) << "a file is no folder";
    EXPECT_EQ(post("api/list?dir=" + kernel_encode("/docs/../x"), " ")["errno"], -7);
}

TEST_F(FileListTest, CategoryListFiltersByCategoryAndFolder) {
    auto video = post("api/categorylist?category=" + kernel_encode("[1]") + "&page=1&num=10", " ");
    EXPECT_EQ(video["errno"], 0);
    EXPECT_TRUE(video["info"].empty()) << "not recursive: the root holds no video";
    auto recursive = post("api/categorylist?category=" + kernel_encode("[1,3]") +
                              "&page=1&num=10&order=name&desc=0&recursion=1&parent_path=" + kernel_encode("/docs"),
                          " ");
    EXPECT_EQ(names(recursive["info"]), (std::vector<std::string>{"c.mp4", "inner.jpg"}));
    EXPECT_EQ(post("api/categorylist?category=abc", " ")["errno"], 2);
}

TEST_F(FileListTest, MetasAnswerEachPathAndFlagAPartialResult) {
    auto all = post("api/filemetas", "target=[\"" + kernel_encode("/docs/b.txt") + "\",\"" + kernel_encode("/docs") + "\"]");
    ASSERT_EQ(all["errno"], 0) << all.dump();
    ASSERT_EQ(all["info"].size(), 2u);
    EXPECT_EQ(all["info"][0]["path"], "/docs/b.txt");
    EXPECT_EQ(all["info"][0]["size"], 30);
    EXPECT_EQ(all["info"][1]["isdir"], 1);
    auto partial = post("api/filemetas", "target=[\"" + kernel_encode("/docs/b.txt") + "\",\"" + kernel_encode("/gone") + "\"]");
    EXPECT_EQ(partial["errno"], 12);
    EXPECT_EQ(partial["info"][0]["errno"], 0);
    EXPECT_EQ(partial["info"][1]["errno"], -9);
    EXPECT_EQ(post("api/filemetas", "target=notjson")["errno"], 2);
}

TEST_F(FileListTest, DiffFromNullListsTheTreeThenReportsEveryLaterChange) {
    auto full = post("api/filediff?block_list=0", "cursor=null&c=full&action=polling");
    ASSERT_EQ(full["errno"], 0) << full.dump();
    EXPECT_TRUE(full["reset"].get<bool>());
    EXPECT_FALSE(full["has_more"].get<bool>());
    EXPECT_EQ(full["entries"].size(), 7u) << "docs, its five entries and the file inside zsub";
    EXPECT_EQ(full["entries"][0]["path"], "/docs") << "parents come before their content";
    std::string cursor = full["cursor"];

    auto quiet = post("api/filediff?block_list=0", "cursor=" + cursor + "&action=manual");
    EXPECT_TRUE(quiet["entries"].empty());
    EXPECT_EQ(quiet["cursor"], cursor);

    put("/docs/new.txt", "n");
    emulator::FileEntry moved;
    ASSERT_EQ(service.store().transfer("u1001", "/docs/zsub", "/docs/moved", emulator::Conflict::fail, true, 0, moved), 0);
    ASSERT_EQ(service.store().remove("u1001", "/docs/b.txt"), 0);
    auto changes = post("api/filediff?block_list=0", "cursor=" + cursor + "&action=push");
    ASSERT_EQ(changes["errno"], 0);
    std::vector<std::pair<std::string, int>> seen;
    for (const auto& e : changes["entries"]) seen.emplace_back(e["path"].get<std::string>(), e["isdelete"].get<int>());
    std::vector<std::pair<std::string, int>> expected{
        {"/docs/new.txt", 0},     {"/docs/zsub", 1},  {"/docs/moved", 0}, {"/docs/zsub/inner.jpg", 1},
        {"/docs/moved/inner.jpg", 0}, {"/docs/b.txt", 1}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(changes["entries"][2]["fs_id"], moved.fs_id) << "a move keeps the id";
}

TEST_F(FileListTest, DiffPagesWithHasMoreAndResetsForAForgottenCursor) {
    service.settings().update({{"diff_page_size", 3}});
    std::string cursor = "null";
    std::vector<std::string> paths;
    for (int page = 0; page < 10; ++page) {
        auto j = post("api/filediff?block_list=0", "cursor=" + cursor + (cursor == "null" ? "&c=full" : ""));
        ASSERT_EQ(j["errno"], 0);
        EXPECT_EQ(j["reset"].get<bool>(), page == 0);
        for (const auto& e : j["entries"]) paths.push_back(e["path"]);
        cursor = j["cursor"];
        if (!j["has_more"].get<bool>()) break;
    }
    EXPECT_EQ(paths.size(), 7u);
    put("/late.txt", "l");
    service.store().forget_history("u1001");
    auto reset = post("api/filediff?block_list=0", "cursor=" + cursor);
    EXPECT_TRUE(reset["reset"].get<bool>()) << "history before the cursor is gone";
    EXPECT_EQ(post("api/filediff?block_list=0", "action=polling")["errno"], 2) << "no cursor";
}

namespace {

std::size_t utf8_length(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::string folded(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

TEST_F(FileListTest, GeneratesASeededTreeInOneGoRecordedAsChanges) {
    std::string cursor = post("api/filediff?block_list=0", "cursor=null&c=full")["cursor"];
    admin("POST", "generate", {{"uk", uk}, {"folders", 40}, {"files", 300}, {"depth", 3}, {"seed", 7}});
    auto tree = admin("GET", "tree?uk=" + uk)["entries"];
    ASSERT_EQ(tree.size(), 7u + 340u);

    std::map<std::string, std::set<std::string>> siblings;
    int folders = 0, non_ascii = 0, mixed_case = 0;
    for (const auto& e : tree) {
        std::string path = e["path"];
        std::string parent = path.substr(0, path.rfind('/'));
        std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_TRUE(siblings[parent].insert(folded(name)).second) << "case twin " << path;
        if (path.rfind("/docs", 0) == 0) continue;
        EXPECT_GE(utf8_length(name), 10u) << path;
        EXPECT_LE(utf8_length(name), 40u) << path;
        non_ascii += utf8_length(name) != name.size();
        mixed_case += folded(name) != name;
        if (e["isdir"] == 1) {
            ++folders;
            EXPECT_LE(std::count(path.begin(), path.end(), '/'), 3) << "deeper than asked: " << path;
        } else {
            std::ifstream in(service.store().content_path(e["md5"]), std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(emulator::md5_hex(content), e["md5"]) << path;
            EXPECT_EQ(static_cast<std::int64_t>(content.size()), e["size"].get<std::int64_t>()) << path;
        }
    }
    EXPECT_EQ(folders, 40);
    EXPECT_GT(non_ascii, 0);
    EXPECT_GT(mixed_case, 0);

    auto changes = post("api/filediff?block_list=0", "cursor=" + cursor);
    EXPECT_EQ(changes["entries"].size(), 340u) << "every generated entry is a change";
    EXPECT_FALSE(changes["reset"].get<bool>());

    // The same seed gives the same tree in another space.
    emulator::GenerateSpec spec;
    spec.folders = 40;
    spec.files = 300;
    spec.depth = 3;
    spec.seed = 7;
    ASSERT_EQ(service.store().generate("u42", spec), 0);
    std::vector<std::string> ours, theirs;
    for (const auto& e : tree) {
        if (std::string(e["path"]).rfind("/docs", 0) != 0) ours.push_back(e["path"]);
    }
    for (const auto& e : service.store().all("u42")) theirs.push_back(e.path);
    EXPECT_EQ(ours, theirs);

    for (const auto& bad : {nlohmann::json{{"uk", uk}, {"folders", -1}}, nlohmann::json{{"uk", uk}, {"depth", 0}},
                            nlohmann::json{{"uk", uk}, {"files", 3000000}}}) {
        EXPECT_THROW(admin("POST", "generate", bad), std::runtime_error) << bad.dump();
    }
}

TEST_F(FileListTest, WorkspaceDiffReportsOnlyTheWorkspace) {
    put("/_zdx_.workspace/w.txt", "w");
    auto j = post("workspace/filediff?block_list=1&product_type=workspace", "cursor=null&c=full");
    ASSERT_EQ(j["errno"], 0);
    std::vector<std::string> paths;
    for (const auto& e : j["entries"]) paths.push_back(e["path"]);
    EXPECT_EQ(paths, (std::vector<std::string>{"/_zdx_.workspace", "/_zdx_.workspace/w.txt"}));
}

}  // namespace
