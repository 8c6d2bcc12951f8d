#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "base/util/cookie_separator.h"
#include "base/util/file_helpers.h"
#include "base/util/image_mirror.h"
#include "base/util/ptree_json.h"
#include "base/util/text_helpers.h"
#include "base/util/version_compare.h"
#include "tools/testkit/sandbox.h"

namespace {

using namespace base::util;

TEST(UniqueFilePath, NumbersTheStemBeforeTheLastDot) {
    testkit::Sandbox box;
    box.write("a/report.tar.gz", "x");
    box.write("a/report.tar (1).gz", "x");
    box.write("a/.profile", "x");
    box.write("a/plain", "x");
    const struct {
        const char* wanted;
        const char* free_path;
    } cases[] = {
        {"a/report.tar.gz", "a/report.tar (2).gz"},
        {"a/.profile", "a/ (1).profile"},
        {"a/plain", "a/plain (1)"},
        {"a/new.txt", "a/new.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        std::string out;
        EXPECT_EQ(get_unique_file_path(box.file(c.wanted), out), 0);
        EXPECT_EQ(out, box.file(c.free_path));
    }
    std::string out = "untouched";
    EXPECT_EQ(get_unique_file_path("", out), 1);
    EXPECT_EQ(out, "untouched");
}

TEST(FileHelpers, ExistenceFoldersAndZeroFiles) {
    testkit::Sandbox box;
    const std::string file = box.write("f.txt", "content");
    EXPECT_TRUE(is_file_exist(file));
    EXPECT_TRUE(is_file_exist(box.path()));
    EXPECT_FALSE(is_file_exist(box.file("missing")));
    EXPECT_FALSE(is_file_exist(""));

    EXPECT_EQ(make_sure_path_exists(box.file("x/y/z")), 0);
    EXPECT_TRUE(is_file_exist(box.file("x/y/z")));
    EXPECT_EQ(make_sure_path_exists(box.file("x/y/z")), 0);
    EXPECT_EQ(make_sure_path_exists(file), 0) << "an existing object of any kind is left";
    EXPECT_EQ(make_sure_path_exists(""), 2);
    EXPECT_EQ(make_sure_path_exists(file + "/below"), 2) << "a file stands in the way";

    EXPECT_EQ(create_zero_file(file), 0);
    EXPECT_EQ(testkit::read_file(file), "");
    EXPECT_EQ(create_zero_file(box.file("new.bin")), 0);
    EXPECT_TRUE(is_file_exist(box.file("new.bin")));
    EXPECT_EQ(create_zero_file(box.file("no/such/folder/f")), 1);
}

TEST(FileHelpers, FileDataHasLimits) {
    testkit::Sandbox box;
    const std::string binary("a\0b\xff", 4);
    EXPECT_EQ(get_file_data(box.write("bin", binary)), binary);
    EXPECT_EQ(get_file_data(box.write("empty", "")), "");
    EXPECT_EQ(get_file_data(box.file("missing")), "");
    EXPECT_EQ(get_file_data(box.path()), "") << "a folder is no file";

    // Sparse files: the size is what counts, not the blocks on disk.
    const std::string at_limit = box.file("limit");
    ASSERT_EQ(truncate(box.write("limit", "").c_str(), 64ll << 20), 0);
    EXPECT_EQ(get_file_data(at_limit).size(), 64u << 20);
    const std::string over = box.write("over", "");
    ASSERT_EQ(truncate(over.c_str(), (64ll << 20) + 1), 0);
    EXPECT_EQ(get_file_data(over), "");
    ASSERT_EQ(truncate(over.c_str(), (4ll << 30) + 3), 0);
    EXPECT_EQ(get_file_data(over), "") << "a size past 32 bits is refused, not wrapped";
}

TEST(FileHelpers, SyncLogFolderAndShellMarks) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string restore = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/data/home/", 1);
    EXPECT_EQ(get_sync_log_location(), "/data/home/TolmeraCumbrel/AppData");
    if (saved) setenv("XDG_DATA_HOME", restore.c_str(), 1); else unsetenv("XDG_DATA_HOME");

    EXPECT_EQ(get_shell_mark_file_path("/a"), "");
    EXPECT_EQ(save_shell_mark_zero_file("/a"), 1);
    EXPECT_EQ(clear_shell_mark_zero_file("/a"), 1);
    EXPECT_EQ(save_shell_mark_zero_file(""), 7);
    EXPECT_EQ(clear_shell_mark_zero_file(""), 7);
}

TEST(TextHelpers, HexDigitsAndStrictIntegers) {
    EXPECT_EQ(ctoi('0'), 0);
    EXPECT_EQ(ctoi('f'), 15);
    EXPECT_EQ(ctoi('A'), 10);
    EXPECT_EQ(ctoi('g'), -1);
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"+7", 7},          {"-2147483648", -2147483647 - 1}, {"2147483648", 0}, {"12 ", 0},
                 {"", 0},            {"-", 0},                         {"0x1", 0},        {"2147483647", 2147483647},
                 {"-0", 0},          {"007", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(safe_string_to_int(c.text), c.value);
    }
}

TEST(VersionCompare, PartsCompareAsIntegers) {
    const struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"1.10", "1.9", 1}, {"1.2", "1.2.0", 0}, {" 2.0 ", "2", 0}, {"1.2a", "1.1", -1}, {"", "0", 0},
        {"1..2", "1.0.2", 0}, {"3.0.1", "3.0.10", -1}, {"7.41.0.2", "7.41.0.1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compare_version(c.a, c.b), c.result);
        EXPECT_EQ(compare_version(c.b, c.a), -c.result);
        EXPECT_EQ(is_version_less(c.a, c.b), c.result == -1);
    }
}

TEST(TextHelpers, QueryFieldsJoinWithCommas) {
    std::string text;
    bool first = true;
    append_query_field(text, 0b101, 0b001, "a", first);
    append_query_field(text, 0b101, 0b010, "skipped", first);
    append_query_field(text, 0b101, 0b100, "b", first);
    append_query_field(text, 0b101, 0b001, "c", first);
    EXPECT_EQ(text, "a, b, c");
    EXPECT_FALSE(first);
}

TEST(TextHelpers, InsertIntoJsonMakesLevelsAndReplaces) {
    std::string json = "{\"x\":\"1\"}";
    EXPECT_TRUE(insert_into_json(json, "y.z", "2"));
    const auto tree = convert_string_to_ptree(json);
    EXPECT_EQ(tree.get<std::string>("x"), "1");
    EXPECT_EQ(tree.get<std::string>("y.z"), "2");
    EXPECT_TRUE(insert_into_json(json, "x", "3"));
    EXPECT_EQ(convert_string_to_ptree(json).get<std::string>("x"), "3");

    std::string bad = "not json";
    EXPECT_TRUE(insert_into_json(bad, "k", "v"));
    EXPECT_EQ(bad, "{\"k\":\"v\"}\n") << "bad text reads as an empty object";
    std::string kept = "{\"a\":\"1\"}";
    EXPECT_FALSE(insert_into_json(kept, "", "v"));
    EXPECT_EQ(kept, "{\"a\":\"1\"}");
}

TEST(TextHelpers, DeviceUidTail) {
    const std::string uid = "M_0123456789AB_C_BFEBFBFF000906EA_extra_part_TAIL";
    ASSERT_GE(uid.size(), 44u);
    EXPECT_EQ(get_devuid_lastpatten(uid), uid.substr(43));
    EXPECT_EQ(get_devuid_lastpatten(std::string(50, 'x')), "") << "needs an underscore or a C";
    EXPECT_EQ(get_devuid_lastpatten(std::string(43, '_')), "") << "needs 44 characters";
    EXPECT_EQ(get_devuid_lastpatten(std::string(44, 'C')), "C");
}

TEST(ImageMirror, FlipsRowsAndRefusesBadSizes) {
    const unsigned char rows[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    unsigned char* out = nullptr;
    image_mirror(rows, out, 2, 3, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "efcdab");
    delete[] out;

    const struct {
        const char* name;
        int32_t w, h, bpp;
    } refused[] = {
        {"zero width", 0, 3, 1},
        {"negative height", 2, -1, 1},
        {"zero bytes per pixel", 2, 3, 0},
        {"above 256 MiB", 16385, 16384, 1},
        {"a product that wraps 32 bits", 65536, 65536, 1},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        out = reinterpret_cast<unsigned char*>(1);
        image_mirror(rows, out, c.w, c.h, c.bpp);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(Constants, CookieSeparator) {
    EXPECT_EQ(base::http::HTTPENGINE_COOKIE_SEPERATOR, "--{29A0825E-EFA0-4109-9B30-8333C5831AA8}--");
    EXPECT_EQ(base::http::HTTPENGINE_COOKIE_SEPERATOR.size(), 42u);
}

}  // namespace
