#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "base/util/ptree_json.h"

namespace {

using boost::property_tree::ptree;
using namespace base::util;

ptree list_of(std::initializer_list<std::string> values) {
    ptree list;
    for (const auto& v : values) {
        ptree item;
        item.put_value(v);
        list.push_back({"", item});
    }
    return list;
}

TEST(PtreeToString, WriterForms) {
    ptree with_path;
    with_path.put("path", "/a/b");
    ptree numbers;
    numbers.put("n", 5);
    numbers.put("b", true);
    ptree nested;
    nested.put("o.k", "v");
    nested.add_child("list", list_of({"a", "b"}));
    ptree escapes;
    escapes.put("t", std::string("q\"b\\n\n\t\x01\xE4\xB8\xAD"));
    const struct {
        const char* name;
        ptree tree;
        std::string text;
    } cases[] = {
        {"empty tree", ptree(), "{}\n"},
        {"slashes are escaped", with_path, "{\"path\":\"\\/a\\/b\"}\n"},
        {"numbers and booleans are strings", numbers, "{\"n\":\"5\",\"b\":\"true\"}\n"},
        {"objects and arrays", nested, "{\"o\":{\"k\":\"v\"},\"list\":[\"a\",\"b\"]}\n"},
        {"escapes and UTF-8", escapes, "{\"t\":\"q\\\"b\\\\n\\n\\t\\u0001\xE4\xB8\xAD\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert_ptree_to_string(c.tree), c.text);
    }
    ptree root_value;
    root_value.put_value("x");
    EXPECT_EQ(convert_ptree_to_string(root_value), "") << "a root with a value cannot be JSON";
}

TEST(PtreeToArrayString, ArrayForms) {
    ptree holder;
    holder.add_child("list", list_of({"a", "b"}));
    EXPECT_EQ(convert_ptree_to_arraystring(holder), "[\"a\",\"b\"]");
    EXPECT_EQ(convert_ptree_to_arraystring(ptree()), "[]");
    ptree no_array;
    no_array.put("k", "v");
    EXPECT_EQ(convert_ptree_to_arraystring(no_array), "[]");

    EXPECT_EQ(convert_ptree_to_str_arraystring(list_of({"a", "\"", "\\", "/x"})), "[\"a\",\"\\\"\",\"\\\\\",\"/x\"]");
    EXPECT_EQ(convert_ptree_to_str_arraystring(ptree()), "[]");

    ptree objects;
    ptree one;
    one.put("id", 1);
    ptree two;
    two.put("p", "/a");
    objects.push_back({"", one});
    objects.push_back({"", two});
    EXPECT_EQ(convert_ptree_to_obj_arraystring(objects), "[{\"id\":\"1\"},{\"p\":\"\\/a\"}]");
    objects.push_back({"", list_of({})});
    objects.back().second.put_value("plain");
    EXPECT_EQ(convert_ptree_to_obj_arraystring(objects), "[]") << "a child with a plain value fails the whole array";
}

TEST(PtreeVectorToString, KeepsLineFeedsAndNeverEndsInAComma) {
    ptree a;
    a.put("a", "1");
    ptree b;
    b.put("b", "2");
    ptree broken;
    broken.put_value("v");
    const struct {
        const char* name;
        std::vector<ptree> trees;
        std::string text;
    } cases[] = {
        {"two trees", {a, b}, "[{\"a\":\"1\"}\n,{\"b\":\"2\"}\n]"},
        {"empty vector", {}, "[]"},
        {"an unwritable last tree leaves no comma", {a, broken}, "[{\"a\":\"1\"}\n]"},
        {"an unwritable first tree leaves no comma", {broken, b}, "[{\"b\":\"2\"}\n]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert_vector_ptree_to_string(c.trees), c.text);
    }
}

TEST(StringToPtree, ParsesObjectsArraysAndRefusesBadText) {
    const ptree tree = convert_string_to_ptree("{\"a\":{\"b\":[1,\"x\",true,null]},\"p\":\"\\/a\\u00e9\"}");
    std::vector<std::string> items;
    for (const auto& child : tree.get_child("a.b")) {
        EXPECT_EQ(child.first, "");
        items.push_back(child.second.data());
    }
    EXPECT_EQ(items, (std::vector<std::string>{"1", "x", "true", "null"}));
    EXPECT_EQ(tree.get<std::string>("p"), "/a\xC3\xA9");

    const ptree top_array = convert_string_to_ptree("[{\"k\":\"v\"},\"s\"]");
    ASSERT_EQ(top_array.size(), 2u);
    EXPECT_EQ(top_array.front().first, "");
    EXPECT_EQ(top_array.front().second.get<std::string>("k"), "v");

    EXPECT_TRUE(convert_string_to_ptree("").empty());
    EXPECT_TRUE(convert_string_to_ptree("{\"a\":").empty());
    EXPECT_TRUE(convert_string_to_ptree("{\"a\":1} trailing").empty());
}

TEST(PtreeRoundTrip, WrittenTextReadsBackToTheSameTree) {
    ptree tree;
    tree.put("path", "/x/\"y\"\\z");
    tree.put("nested.n", "42");
    tree.add_child("list", list_of({"1", "two"}));
    EXPECT_EQ(convert_string_to_ptree(convert_ptree_to_string(tree)), tree);
}

TEST(PtreesToVector, AppendsAfterExistingElements) {
    std::vector<ptree> trees(1);
    trees[0].put("old", "1");
    ptree parent;
    ptree a;
    a.put("x", "1");
    parent.add_child("k1", a);
    parent.add_child("k2", list_of({"v"}));
    EXPECT_TRUE(convert_ptrees_to_vector(parent, trees));
    ASSERT_EQ(trees.size(), 3u);
    EXPECT_EQ(trees[0].get<std::string>("old"), "1");
    EXPECT_EQ(trees[1], a);
    EXPECT_EQ(trees[2], list_of({"v"}));
}

}  // namespace
