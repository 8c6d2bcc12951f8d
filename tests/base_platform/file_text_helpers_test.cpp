#include "base/platform/file_text_helpers.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "base/platform/platform_paths.h"
#include "base/platform/text_conversion.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"

namespace {

TEST(TextHelpersTest, NaturalOrderComparesDigitRunsByValue) {
    struct Case {
        const char* left;
        const char* right;
        int expected;
    };
    const Case cases[] = {
        {"file2.txt", "file10.txt", -1}, {"file10.txt", "file2.txt", 1}, {"192.168.1.5", "192.168.1.10", -1},
        {"a", "a", 0},   {"a", "ab", -1},  {"résumé", "resume", 1},  {"Zebra", "apple", 1},
        {"照片2", "照片10", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        EXPECT_EQ(c.expected, base::platform::custorm_str_compare_logical(c.left, c.right));
    }
}

TEST(TextHelpersTest, Utf8AndWideTextRoundTripAndInvalidInputThrows) {
    const std::string text = "a\xC3\xA9\xE5\x90\x8C\xF0\x9F\x98\x80";  // a, é, 同, an emoji
    const std::wstring wide = base::platform::utf8string_to_wstring(text);
    EXPECT_EQ((std::wstring{L'a', 0xE9, 0x540C, 0x1F600}), wide);
    EXPECT_EQ(text, base::platform::wstring_to_utf8string(wide));
    EXPECT_EQ("a\xC3\xA9", base::platform::wstring_to_utf8string(wide.data(), 2));
    EXPECT_EQ(L"a", base::platform::utf8string_to_wstring(text.data(), 1));
    EXPECT_EQ("ab", base::platform::wstring_to_utf8string(std::wstring{L'a', 0xD800, 0x110000, L'b'}))
        << "surrogates and values above the last code point are dropped";
    for (const char* bad : {"\xC3", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "a\x80"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(bad)));
        EXPECT_THROW(base::platform::utf8string_to_wstring(std::string(bad)), std::range_error);
    }
    EXPECT_EQ(0x0807060504030201LL, base::platform::change_to_big_end(0x0102030405060708LL));
    EXPECT_EQ(0, base::platform::str_nocase_compare("HeLLo", "hello world", 5));
}

TEST(FileHelpersTest, HiddenNamesFolderCreationAndAttributes) {
    struct Hidden {
        const char* path;
        const char* hidden;
        bool is_hidden;
    };
    for (const Hidden& h : {Hidden{"/a/b.txt", "/a/.b.txt", false}, Hidden{"b.txt", "b.txt", false},
                            Hidden{"/a/.b", "/a/..b", true}, Hidden{"/a/", "/a/.", false}}) {
        SCOPED_TRACE(h.path);
        std::string out;
        base::platform::get_file_hidden_path(h.path, out);
        EXPECT_EQ(h.hidden, out);
        EXPECT_EQ(h.is_hidden, base::platform::is_file_hidden(h.path));
    }

    testkit::Sandbox box("files");
    std::error_code error;
    EXPECT_TRUE(base::platform::create_directory(box.file("new"), error));
    EXPECT_FALSE(base::platform::create_directory(box.file("new"), error));
    EXPECT_EQ(std::errc::file_exists, error);
    EXPECT_FALSE(base::platform::create_directory(box.file("a/b/c"), error)) << "parents are not made";
    EXPECT_EQ(std::errc::no_such_file_or_directory, error);

    const std::string file = box.write("f.txt", "x");
    EXPECT_TRUE(base::platform::is_local_file_exists(file));
    EXPECT_TRUE(base::platform::is_local_file_exists(box.file("new")));
    EXPECT_FALSE(base::platform::is_local_file_exists(box.file("none")));
    EXPECT_GT(base::platform::get_file_ctime(file), 0);
    EXPECT_EQ(-1, base::platform::get_file_ctime(box.file("none")));
    EXPECT_EQ(0, base::platform::get_file_ctime(""));

    if (::setxattr(file.c_str(), "user.probe", "1", 1, 0) != 0) {
        TESTKIT_PEER_MISSING() << "no user extended attributes on this file system";
    }
    EXPECT_TRUE(base::platform::set_file_attribute(file, "user.tag", "v1"));
    EXPECT_FALSE(base::platform::set_file_attribute(file, "user.tag", "v2")) << "an existing one is not replaced";
    char value[8] = {0};
    EXPECT_EQ(2, ::getxattr(file.c_str(), "user.tag", value, sizeof(value)));
    EXPECT_STREQ("v1", value);
}

TEST(FileHelpersTest, LoopbackNamesResolveAndSetsAreSeen) {
    std::string address = "unchanged";
    EXPECT_EQ(0, base::platform::convert_domain_to_ip("127.0.0.1", address));
    EXPECT_EQ("127.0.0.1", address);
    EXPECT_EQ(-1, base::platform::convert_domain_to_ip("", address));
    EXPECT_EQ(-1, base::platform::convert_domain_to_ip("no-such-host.invalid", address));

    fd_set set;
    FD_SET(1000, &set);
    base::platform::fd_zero(&set);
    EXPECT_FALSE(base::platform::fd_is_set(&set));
    FD_SET(1023, &set);
    EXPECT_TRUE(base::platform::fd_is_set(&set));
    EXPECT_FALSE(base::platform::fd_is_set(nullptr));

    char destination[4] = {'-', '-', '-', '-'};
    base::platform::memory_copy(destination, 2, "abcd", 4);
    EXPECT_EQ(std::string("ab--"), std::string(destination, 4));
}

}  // namespace
