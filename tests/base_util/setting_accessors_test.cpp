#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "base/util/setting_accessors.h"
#include "tests/base_util/fake_setting_stores.h"

namespace {

using namespace base::util;
using base_util_test::FakeStoresScope;

class SettingAccessors : public testing::Test {
protected:
    FakeStoresScope scope;
    base_util_test::Table& app() { return scope.stores.app->values; }
    base_util_test::Table& debug() { return scope.stores.debug->values; }
    base_util_test::Table& personal() { return scope.stores.personal->values; }
    base_util_test::Table& previous() { return scope.stores.personal->previous; }
    static std::string at(base_util_test::Table& t, const std::string& s, const std::string& k) { return t[{s, k}]; }
    static bool has(base_util_test::Table& t, const std::string& s, const std::string& k) { return t.count({s, k}) > 0; }
};

TEST_F(SettingAccessors, UrlSectionIsDecodedOnEveryReadOtherSectionsOnRequest) {
    app()[{"url", "root"}] = "https%3a%2f%2fa.example%2fx";
    app()[{"application", "root"}] = "https%3a%2f%2fa.example%2fx";
    std::string value;
    EXPECT_EQ(get_app_setting_value_by_key("url", "root", value, false), 0);
    EXPECT_EQ(value, "https://a.example/x");
    EXPECT_EQ(get_app_setting_value_by_key("application", "root", value, false), 0);
    EXPECT_EQ(value, "https%3a%2f%2fa.example%2fx");
    EXPECT_EQ(get_app_setting_value_by_key("application", "root", value, true), 0);
    EXPECT_EQ(value, "https://a.example/x");
}

TEST_F(SettingAccessors, DebugSettingsOverrideApplicationReadsOnlyAndStayUndecoded) {
    app()[{"url", "root"}] = "app";
    debug()[{"url", "root"}] = "dbg%20x";
    app()[{"application", "n"}] = "1";
    debug()[{"application", "n"}] = "9";
    app()[{"application", "b"}] = "0";
    debug()[{"application", "b"}] = "true";
    app()[{"application", "big"}] = "1";
    debug()[{"application", "big"}] = "9000000000";
    std::string text;
    EXPECT_EQ(get_app_setting_value_by_key("url", "root", text), 0);
    EXPECT_EQ(text, "dbg%20x");
    int32_t n = 0;
    EXPECT_EQ(get_app_setting_value_by_key("application", "n", n), 0);
    EXPECT_EQ(n, 9);
    bool b = false;
    EXPECT_EQ(get_app_setting_value_by_key("application", "b", b), 0);
    EXPECT_TRUE(b);
    int64_t big = 0;
    EXPECT_EQ(get_app_setting_value_by_key("application", "big", big), 0);
    EXPECT_EQ(big, 9000000000LL);

    personal()[{"application", "n"}] = "3";
    EXPECT_EQ(get_personal_setting_value_by_key("application", "n", n), 0);
    EXPECT_EQ(n, 3) << "personal reads never consult the debug settings";
}

TEST_F(SettingAccessors, DebugValueThatDoesNotConvertFallsThroughToTheApplicationStore) {
    debug()[{"application", "n"}] = "abc";
    app()[{"application", "n"}] = "4";
    int32_t n = 0;
    EXPECT_EQ(get_app_setting_value_by_key("application", "n", n), 0);
    EXPECT_EQ(n, 4);
}

struct NumberCase {
    const char* name;
    std::string stored;
    int result;
    int32_t value;  // meaningful when result is 0
};

class AppInt32Reads : public SettingAccessors, public testing::WithParamInterface<NumberCase> {};

TEST_P(AppInt32Reads, StrictDecimal) {
    const NumberCase& c = GetParam();
    app()[{"application", "k"}] = c.stored;
    int32_t value = 77;
    EXPECT_EQ(get_app_setting_value_by_key("application", "k", value), c.result);
    EXPECT_EQ(value, c.result == 0 ? c.value : 77) << "the output changes only on success";
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppInt32Reads,
    testing::Values(NumberCase{"EmptyReadsAsZero", "", 0, 0}, NumberCase{"PlusSign", "+5", 0, 5},
                    NumberCase{"MinusSign", "-5", 0, -5}, NumberCase{"LeadingSpace", " 5", 1, 0},
                    NumberCase{"TrailingSpace", "5 ", 1, 0}, NumberCase{"Fraction", "5.0", 1, 0},
                    NumberCase{"Hex", "0x5", 1, 0}, NumberCase{"LoneMinus", "-", 1, 0},
                    NumberCase{"OneAboveMax", "2147483648", 1, 0},
                    NumberCase{"LowestWithSign", "-2147483648", 0, std::numeric_limits<int32_t>::min()},
                    NumberCase{"Max", "2147483647", 0, 2147483647}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

TEST_F(SettingAccessors, BooleansDifferBetweenApplicationAndPersonalStores) {
    const struct {
        const char* stored;
        int app_result;
        bool app_value;
        int personal_result;
        bool personal_value;
    } cases[] = {
        {"true", 1, false, 0, true}, {"TRUE", 1, false, 0, true}, {"1", 0, true, 0, true},
        {"2", 0, true, 0, true},     {"0", 0, false, 0, false},  {"False", 1, false, 0, false},
        {"", 0, false, 0, false},    {"yes", 1, false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        app()[{"application", "b"}] = c.stored;
        personal()[{"SyncSetting", "b"}] = c.stored;
        bool app_value = false;
        bool personal_value = false;
        EXPECT_EQ(get_app_setting_value_by_key("application", "b", app_value), c.app_result);
        EXPECT_EQ(app_value, c.app_value);
        EXPECT_EQ(get_personal_setting_value_by_key("SyncSetting", "b", personal_value), c.personal_result);
        EXPECT_EQ(personal_value, c.personal_value);
    }
}

TEST_F(SettingAccessors, WritesStoreTheTextForms) {
    const std::string s = "local_info";
    EXPECT_EQ(set_app_setting_value_by_key(s, "t", true), 0);
    EXPECT_EQ(at(app(), s, "t"), "1");
    EXPECT_EQ(set_app_setting_value_by_key(s, "i", int64_t{-1}), 0);
    EXPECT_EQ(at(app(), s, "i"), "-1");
    EXPECT_EQ(set_app_setting_value_by_key(s, "u", std::numeric_limits<uint64_t>::max()), 0);
    EXPECT_EQ(at(app(), s, "u"), "18446744073709551615");
    EXPECT_EQ(set_app_setting_value_by_key(s, "e", "", true), 0);
    EXPECT_EQ(at(app(), s, "e"), "");
    EXPECT_EQ(set_app_setting_value_by_key(s, "enc", "a b/c", true), 0);
    EXPECT_EQ(at(app(), s, "enc"), "a%20b%2fc");
    EXPECT_EQ(set_app_setting_value_by_key(s, "lit", "plain"), 0) << "a literal is text, not a boolean";
    EXPECT_EQ(at(app(), s, "lit"), "plain");
    EXPECT_EQ(set_app_setting_value_by_key("application", "x", int32_t{1}), 7) << "only local_info is writable";
    EXPECT_EQ(save_app_setting_data(), 0);
    EXPECT_EQ(save_app_setting_data(), 2) << "nothing pending";

    EXPECT_EQ(set_personal_setting_value_by_key("SyncSetting", "f", false), 0);
    EXPECT_EQ(at(personal(), "SyncSetting", "f"), "0");
    EXPECT_EQ(set_personal_setting_value_by_key("SyncSetting", "n", int32_t{-42}), 0);
    EXPECT_EQ(at(personal(), "SyncSetting", "n"), "-42");
    EXPECT_EQ(set_personal_setting_value_by_key("SyncSetting", "k[1]", "v"), 7);
    EXPECT_EQ(save_personal_setting_data(), 0);
}

TEST_F(SettingAccessors, UnsignedPersonalValuesWrapAndTreesRoundTrip) {
    personal()[{"s", "u"}] = "-1";
    uint64_t u = 0;
    EXPECT_EQ(get_personal_setting_value_by_key("s", "u", u), 0);
    EXPECT_EQ(u, std::numeric_limits<uint64_t>::max());

    boost::property_tree::ptree tree;
    tree.put("a", 1);
    EXPECT_EQ(set_personal_setting_value_by_key("s", "tree", tree), 0);
    EXPECT_EQ(at(personal(), "s", "tree"), "{\"a\":\"1\"}\n");
    boost::property_tree::ptree back;
    EXPECT_EQ(get_personal_setting_value_by_key("s", "tree", back), 0);
    EXPECT_EQ(back, tree);

    personal()[{"s", "empty"}] = "";
    EXPECT_EQ(get_personal_setting_value_by_key("s", "empty", back), 0);
    EXPECT_TRUE(back.empty());

    personal()[{"s", "bad"}] = "{\"a\":";
    back.put("keep", "me");
    EXPECT_EQ(get_personal_setting_value_by_key("s", "bad", back), 1);
    EXPECT_EQ(back.get<std::string>("keep"), "me") << "a bad text leaves the caller's tree";

    boost::property_tree::ptree unwritable;
    unwritable.put_value("root value");
    EXPECT_EQ(set_personal_setting_value_by_key("s", "bad_tree", unwritable), 1);
    EXPECT_FALSE(has(personal(), "s", "bad_tree"));
}

TEST_F(SettingAccessors, StoreAnswersPassThroughAndPreviousClientTableIsSeparate) {
    std::string text = "untouched";
    EXPECT_EQ(get_app_setting_value_by_key("application", "absent", text), 1);
    EXPECT_EQ(get_app_setting_value_by_key("", "k", text), 7);
    EXPECT_EQ(get_personal_setting_value_by_key("s", "", text), 7);
    EXPECT_EQ(text, "untouched");

    previous()[{"s", "k"}] = "a%20b";
    personal()[{"s", "k"}] = "mine";
    EXPECT_EQ(get_lirrabrowser_personal_setting_value_by_key("s", "k", text, true), 0);
    EXPECT_EQ(text, "a b");
    previous()[{"s", "n"}] = "12";
    int64_t n = 0;
    EXPECT_EQ(get_lirrabrowser_personal_setting_value_by_key("s", "n", n), 0);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(get_lirrabrowser_personal_setting_value_by_key("s", "missing", n), 1);
}

TEST_F(SettingAccessors, EveryAccessorAnswersOneWhenTheStoresAreGone) {
    scope.stores.debug_running = scope.stores.app_running = scope.stores.personal_running = false;
    std::string text;
    int32_t i = 0;
    bool b = false;
    boost::property_tree::ptree tree;
    EXPECT_EQ(get_app_setting_value_by_key("url", "k", text), 1);
    EXPECT_EQ(get_app_setting_value_by_key("application", "k", i), 1);
    EXPECT_EQ(set_app_setting_value_by_key("local_info", "k", "v"), 1);
    EXPECT_EQ(save_app_setting_data(), 1);
    EXPECT_EQ(get_personal_setting_value_by_key("s", "k", b), 1);
    EXPECT_EQ(set_personal_setting_value_by_key("s", "k", tree), 1);
    EXPECT_EQ(save_personal_setting_data(), 1);
    EXPECT_EQ(get_lirrabrowser_personal_setting_value_by_key("s", "k", tree), 1);
}

}  // namespace
