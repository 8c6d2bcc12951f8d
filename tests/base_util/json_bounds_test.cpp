#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include <boost/property_tree/ptree.hpp>

#include "base/util/json_bounds.h"
#include "base/util/ptree_json.h"

namespace {

using boost::property_tree::ptree;
using base::util::JsonBounds;

std::string nested(std::size_t levels, const std::string& inner = "1") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JsonBounds, DepthAndSizeLimits) {
    const std::string quoted_brackets = "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]";
    const struct {
        const char* rule;
        std::string text;
        JsonBounds bounds;
        bool within;
    } cases[] = {
        {"256 levels are allowed", nested(256), {}, true},
        {"257 levels are refused", nested(257), {}, false},
        {"objects count like arrays", std::string(200, '{') + "\"a\":" + nested(57), {}, false},
        {"brackets inside strings do not count, escaped quotes included", quoted_brackets, {}, true},
        {"closed levels do not add up", nested(200) + "," + nested(200), {}, true},
        {"stray closers cannot hide depth", std::string(300, ']') + nested(257), {}, false},
        {"text at the size limit passes", "\"abcd\"", {256, 6}, true},
        {"text one byte over the size limit is refused", "\"abcde\"", {256, 6}, false},
        {"a lower depth limit holds", nested(3), {2, 100}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(base::util::check_json_bounds(c.text, c.bounds).empty(), c.within);
    }
}

TEST(JsonBounds, BoundedReadRefusesWithReasonAndEmptyTree) {
    ptree tree;
    tree.put("stale", "x");
    std::string error;
    EXPECT_FALSE(base::util::read_json_bounded(nested(300), tree, &error));
    EXPECT_TRUE(tree.empty());
    EXPECT_NE(error.find("nesting deeper than 256"), std::string::npos) << error;

    error.clear();
    EXPECT_FALSE(base::util::read_json_bounded("{\"a\":", tree, &error));
    EXPECT_FALSE(error.empty());

    ASSERT_TRUE(base::util::read_json_bounded("{\"a\":{\"b\":[\"1\",\"2\"]}}", tree, &error));
    EXPECT_EQ(tree.get_child("a.b").size(), 2u);
    EXPECT_TRUE(base::util::convert_string_to_ptree(nested(10000)).empty());
}

void* read_deep(void* result) {
    ptree tree;
    *static_cast<bool*>(result) = base::util::read_json_bounded(std::string(9300, '['), tree);
    *static_cast<bool*>(result) = *static_cast<bool*>(result) ||
                                  !base::util::convert_string_to_ptree(std::string(9300, '[')).empty();
    return nullptr;
}

// A host thread with a small stack: the unbounded parser overflowed it at about 9,300 levels.
TEST(JsonBounds, DeepTextOnASmallStackIsRefusedWithoutOverflow) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1024 * 1024), 0);
    bool read = true;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, &read_deep, &read), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    EXPECT_FALSE(read);
}

}  // namespace
