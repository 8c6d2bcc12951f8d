#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "quayforge/core/quayforge.h"
#include "tools/testkit/sandbox.h"

namespace {

namespace fs = boost::filesystem;

std::string pairs(const std::vector<std::pair<std::string, std::string>>& list) {
    std::string text = R"({"list":[)";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) text += ",";
        text += R"({"src_path":")" + list[i].first + R"(","dst_path":")" + list[i].second + R"("})";
    }
    return text + "]}";
}

TEST(OperateLocalFile, TextAndOperationChecks) {
    struct Case {
        const char* name;
        int operation;
        const char* json;
        int answer;
    };
    const Case cases[] = {
        {"null text", 0, nullptr, 5},
        {"unreadable", 0, "{not json", 1},
        {"empty text", 0, "", 1},
        {"no member", 0, "{}", 7},
        {"no list", 1, R"({"other":[]})", 7},
        {"empty list, any operation", 2, R"({"list":[]})", 0},
        {"unknown operation", 2, R"({"list":[{"src_path":"/a","dst_path":"/b"}]})", 8},
        {"negative operation", -1, R"({"list":[{"src_path":"/a","dst_path":"/b"}]})", 8},
        {"missing destination", 0, R"({"list":[{"src_path":"/a"}]})", 7},
        {"empty source", 1, R"({"list":[{"src_path":"","dst_path":"/b"}]})", 7},
        {"empty destination", 0, R"({"list":[{"src_path":"/a","dst_path":""}]})", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quayforge_operate_local_file(c.operation, c.json), c.answer);
    }
    const std::string oversized = R"({"list":[{"src_path":")" + std::string(1 << 20, 'p') + R"(","dst_path":"/b"}]})";
    EXPECT_EQ(quayforge_operate_local_file(1, oversized.c_str()), 1) << "a name the system cannot look up fails";
}

TEST(OperateLocalFile, CopyMoveSkipAndStopOnRealFiles) {
    testkit::Sandbox box{"operate"};
    const std::string d = box.path() + "/";
    struct Case {
        const char* name;
        int operation;
        std::vector<std::pair<std::string, std::string>> list;
        int answer;
        std::vector<std::pair<std::string, std::string>> after;  // path, content ("-" absent)
    };
    box.write("a.txt", "A");
    box.write("b.txt", "B");
    box.write("old.txt", "OLD");
    box.write("c.txt", "C");
    const Case cases[] = {
        {"copy", 0, {{d + "a.txt", d + "a2.txt"}}, 0, {{"a.txt", "A"}, {"a2.txt", "A"}}},
        {"copy onto an existing file stops the walk",
         0,
         {{d + "b.txt", d + "a.txt"}, {d + "b.txt", d + "b2.txt"}},
         1,
         {{"a.txt", "A"}, {"b2.txt", "-"}}},
        {"move replaces an existing file", 1, {{d + "old.txt", d + "a2.txt"}}, 0, {{"old.txt", "-"}, {"a2.txt", "OLD"}}},
        {"missing source skipped, next done",
         1,
         {{d + "gone.txt", d + "x.txt"}, {d + "c.txt", d + "c2.txt"}},
         0,
         {{"x.txt", "-"}, {"c.txt", "-"}, {"c2.txt", "C"}}},
        {"earlier pairs stay done after a bad one",
         0,
         {{d + "b.txt", d + "b3.txt"}, {"", d + "y.txt"}, {d + "b.txt", d + "b4.txt"}},
         7,
         {{"b3.txt", "B"}, {"b4.txt", "-"}}},
        {"move into a missing folder keeps the source", 1, {{d + "b.txt", d + "no/dir/b.txt"}}, 1, {{"b.txt", "B"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quayforge_operate_local_file(c.operation, pairs(c.list).c_str()), c.answer);
        for (const auto& expected : c.after) {
            SCOPED_TRACE(expected.first);
            if (expected.second == "-") {
                EXPECT_FALSE(fs::exists(d + expected.first));
            } else {
                EXPECT_EQ(testkit::read_file(d + expected.first), expected.second);
            }
        }
    }
}

// /dev/shm is a volume of its own: a rename from the sandbox fails with EXDEV there.
class AcrossVolumes : public ::testing::Test {
protected:
    void SetUp() override {
        other = "/dev/shm/operate-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(other);
    }
    void TearDown() override { fs::remove_all(other); }
    std::string other;
    testkit::Sandbox box{"across"};
};

TEST_F(AcrossVolumes, MoveCopiesThenRemovesFilesAndFolders) {
    const std::string file = box.write("big.bin", std::string(3 << 20, 'z'));
    const std::string tree = box.path() + "/tree";
    box.write("tree/one.txt", "1");
    box.write("tree/sub/two.txt", "2");
    ::symlink("one.txt", (tree + "/link").c_str());
    const std::string replaced = other + "/big.bin";
    { std::ofstream(replaced) << "older"; }
    EXPECT_EQ(quayforge_operate_local_file(1, pairs({{file, replaced}, {tree, other + "/tree"}}).c_str()), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(fs::file_size(replaced), 3u << 20) << "the existing target is replaced, as a rename does";
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(testkit::read_file(other + "/tree/sub/two.txt"), "2");
    EXPECT_EQ(fs::read_symlink(other + "/tree/link").string(), "one.txt");
    EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 2) << "no temporary left";
}

TEST_F(AcrossVolumes, AFailedCopyKeepsTheSource) {
    const std::string tree = box.path() + "/tree";
    box.write("tree/keep.txt", "keep");
    ASSERT_EQ(::mkfifo((tree + "/pipe").c_str(), 0600), 0);
    const std::string fifo = box.path() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(quayforge_operate_local_file(1, pairs({{tree, other + "/tree"}}).c_str()), 1);
    EXPECT_EQ(testkit::read_file(tree + "/keep.txt"), "keep");
    EXPECT_TRUE(fs::exists(tree + "/pipe"));
    EXPECT_EQ(quayforge_operate_local_file(1, pairs({{fifo, other + "/pipe"}}).c_str()), 1);
    EXPECT_TRUE(fs::exists(fifo));
    EXPECT_TRUE(fs::is_empty(other)) << "neither a target nor a temporary is left";
    // A copy across volumes is an ordinary copy.
    const std::string plain = box.write("plain.txt", "P");
    EXPECT_EQ(quayforge_operate_local_file(0, pairs({{plain, other + "/plain.txt"}}).c_str()), 0);
    EXPECT_EQ(testkit::read_file(other + "/plain.txt"), "P");
    EXPECT_TRUE(fs::exists(plain));
}

}  // namespace
