#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/messageloop/message_loop_manager.h"
#include "base/setting/debug_setting_manager.h"
#include "base/setting/settings_envelope.h"
#include "base/util/aes_cipher.h"
#include "base/util/base64.h"
#include "base/util/des_cipher.h"
#include "base/util/ptree_json.h"
#include "base/util/timestamp.h"
#include "base/util/url_parser.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

// Routes log lines to the host callback (debug switch "is_log_callback") and keeps them.
class LogLines : public testing::Test {
protected:
    void SetUp() override {
        std::string sealed;
        ASSERT_TRUE(base::setting::SettingsEnvelope::seal("[application]\nis_log_callback=1\n",
                                                          base::setting::SettingFamily::kDebug, sealed));
        box.write("cache/DebugSet.db", sealed);
        ASSERT_TRUE(base::messageloop::initialize());
        ASSERT_EQ(g_object_debug_setting_manager.initialize(), 0);
        ASSERT_EQ(utility::get_debug_setting_manager()->load_data(box.file("cache")), 0);
        lines().clear();
        set_internal_log_callback(&LogLines::collect);
    }
    void TearDown() override {
        set_internal_log_callback(nullptr);
        g_object_debug_setting_manager.uninitialize();
        base::messageloop::uninitialize();
    }

    // Runs the action, then waits for a line holding `expected`; answers every line seen.
    std::string lines_after(const std::function<void()>& action, const std::string& expected) {
        action();
        const bool seen = testkit::wait_until([&] { return joined().find(expected) != std::string::npos; });
        EXPECT_TRUE(seen) << "no line with [" << expected << "] in:\n" << joined();
        return joined();
    }

private:
    static std::vector<std::string>& lines() {
        static std::vector<std::string> all;
        return all;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static void collect(LogClass, const char* text) {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(text ? text : "");
    }
    static std::string joined() {
        std::lock_guard<std::mutex> lock(mutex());
        std::string all;
        for (const auto& line : lines()) all += line + "\n";
        return all;
    }

    testkit::Sandbox box{"utillog"};
};

TEST_F(LogLines, FailuresLeaveTheirLineAndNoSecret) {
    const struct {
        const char* name;
        std::function<void()> action;
        const char* expected;
        const char* forbidden;
    } cases[] = {
        {"a port that does not convert; the password stays out",
         [] { base::UrlParser().parse("ftp://user:hunter2@h.example/x"); }, "lexical_cast port error", "hunter2"},
        {"unparsable JSON; its text stays out", [] { base::util::convert_string_to_ptree("{\"tmuss\":\"s3cret\""); },
         "convert_string_to_ptree parse data exception", "s3cret"},
        {"one-line base64 of nothing", [] { delete[] base::util::base64_encode_no_cr(nullptr, 0); },
         "base64_encode_no_cr len is 0", nullptr},
        {"CBC text with a broken last byte; the key stays out",
         [] {
             const std::string key(32, 'k');
             const std::string iv(16, 'i');
             base::util::aes_cbc_decrypt_base64(key, iv, "AAAAAAAAAAAAAAAAAAAAAA==");
         },
         "aes_cbc_decrypt_base64 invalid padding", "kkkkkkkk"},
        {"a date that is not one", [] { base::util::get_timestamp(std::string("tomorrow")); }, "get_timestamp failed!",
         nullptr},
        {"a writer failure", [] {
             boost::property_tree::ptree root;
             root.put_value("v");
             base::util::convert_ptree_to_string(root);
         }, "convert_ptree_to_string exception[", nullptr},
        {"a missing output pointer", [] {
             unsigned char in[8] = {};
             base::util::des_decrypt_cbc(in, in, nullptr, 8);
         }, "ASSERT FAIL @ ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string all = lines_after(c.action, c.expected);
        if (c.forbidden) {
            EXPECT_EQ(all.find(c.forbidden), std::string::npos) << all;
        }
    }
}

}  // namespace
