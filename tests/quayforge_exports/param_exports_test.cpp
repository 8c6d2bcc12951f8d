#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/platform/app_folders.h"
#include "base/platform/platform_library.h"
#include "base/platform/platform_paths.h"
#include "base/platform/system_facts.h"
#include "base/platform/user_folders.h"
#include "base/util/cookie_domain.h"
#include "base/util/file_helpers.h"
#include "base/util/ptree_json.h"
#include "base/util/setting_accessors.h"
#include "quayforge/core/plugin_sdk_bridge.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/weburl/web_url_manager.h"
#include "tests/quayforge_exports/exports_fixture.h"

namespace {

using exports_test::take;

constexpr int32_t kUntouched = -77;

struct Answer {
    bool null = true;
    std::string text;
    int32_t length = kUntouched;
};

Answer ask(int id) {
    Answer answer;
    char* text = quayforge_get_param_by_id(id, &answer.length);
    answer.null = text == nullptr;
    answer.text = take(text);
    return answer;
}

std::string without_logid(const std::string& query) {
    const std::size_t at = query.find("&logid=");
    return at == std::string::npos ? query : query.substr(0, at);
}

class ParamExports : public exports_test::KernelStores {};

TEST_F(ParamExports, EveryIdAnswersItsValue) {
    const std::string res = base::platform::get_res_file_path();
    std::string cpu = boost::algorithm::to_lower_copy(base::platform::get_cpu_type());
    const std::string arm = cpu.rfind("apple", 0) == 0 ? "1" : "0";
    std::string common;
    (void)weburl::get_weburlmanager()->get_common_param(common);
    std::string stored_device;
    (void)weburl::get_weburlmanager()->get_device_id(stored_device, true);
    ASSERT_EQ(base::util::set_app_setting_value_by_key("local_info", "screenshot_image_save_path", "/shots"), 0);

    struct Row {
        int id;
        std::string value;  // empty: null with length 0
    };
    const std::vector<Row> rows = {
        {0, cache_dir()},
        {1, ""},  // nobody signed in
        {2, base::platform::get_app_def_download_dir()},
        {3, without_logid(common)},
        {4, stored_device},
        {5, base::util::get_report_crash_url()},
        {6, base::util::get_report_dsn_url()},
        {7, ""},  // no device registry
        {8, cache_dir() + "/channel.db"},
        {9, res + "channel"},
        {10, base::platform::get_app_def_sync_dir()},
        {11, arm},
        {12, ""},
        {13, base::util::get_mas_sign_key()},
        {14, base::platform::get_app_remote_download_dir()},
        {15, base::util::get_report_crash_local_dir()},
        {16, base::platform::is_system_low_version() ? "1" : "0"},
        {17, base::platform::get_cumbrel_cookie_local_path()},
        {18, base::util::get_sync_log_location()},
        {19, "0"},  // no player library to ask
        {22, "1"},
        {23, ""},
        {24, ""},
        {25, ""},
        {27, ""},
        {28, res + "cacert.pem"},
        {30, "0"},
        {31, "0"},
        {32, ""},
        {40, "0"},
        {41, "0"},
        {42, res},
        {44, ""},  // no signed-in session to describe
        {46, "0"},
        {47, ""},
        {48, base::platform::get_sys_desktop_path()},
        {49, base::platform::get_sys_documents_path()},
        {50, base::platform::get_sys_pictures_path()},
        {51, "0"},
        {52, "0"},
        {54, "/shots"},
        {55, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("id " + std::to_string(row.id));
        Answer answer = ask(row.id);
        if (row.id == 3) {
            // Every query carries a fresh log id.
            answer.text = without_logid(answer.text);
            answer.length = static_cast<int32_t>(answer.text.size());
        }
        EXPECT_EQ(answer.text, row.value);
        EXPECT_EQ(answer.null, row.value.empty());
        EXPECT_EQ(answer.length, static_cast<int32_t>(row.value.size())) << "a copy was attempted";
    }
}

TEST_F(ParamExports, StructuredAndTimedValues) {
    const Answer update = ask(26);
    const auto tree = base::util::convert_string_to_ptree(update.text);
    EXPECT_EQ(tree.get<std::string>("new_version", "x"), "");
    EXPECT_EQ(tree.get<std::string>("latest", ""), "1");
    EXPECT_EQ(update.text.find("new_version"), 2u) << "new_version first";

    const Answer store = ask(39);
    ASSERT_FALSE(store.null);
    EXPECT_LT(store.text.find("country_code"), store.text.find("identifier"));

    const Answer now = ask(21);
    ASSERT_FALSE(now.null);
    ASSERT_TRUE(std::all_of(now.text.begin(), now.text.end(), ::isdigit));
    EXPECT_NEAR(std::stoll(now.text), static_cast<long long>(std::time(nullptr)), 5);

    sign_in();
    const Answer personal = ask(1);
    ASSERT_FALSE(personal.null);
    EXPECT_EQ(personal.text.back(), '/');
}

TEST_F(ParamExports, IdsWithoutValueLeaveTheLengthAlone) {
    for (int id : {-1, -100, 20, 29, 33, 34, 35, 36, 37, 38, 43, 45, 53, 56, 99, 100000}) {
        SCOPED_TRACE(id);
        const Answer answer = ask(id);
        EXPECT_TRUE(answer.null);
        EXPECT_EQ(answer.length, kUntouched);
    }
    EXPECT_EQ(quayforge_get_param_by_id(0, nullptr), nullptr);
}

TEST_F(ParamExports, SettersAnswerPerId) {
    struct Row {
        int id;
        const char* value;
        int code;
    };
    const Row rows[] = {
        {12, "", 7},         {12, "abc", 7},        {12, "3", 5},           {12, "1", 5},  // no product switches
        {24, "-5", 7},       {24, "x", 7},          {24, "99999999999", 7},                 // no sync adapter
        {25, "v", 7},  // no P2P manager
        {47, "/backup", 0},  {54, "/shots2", 0},
        {22, "v", 5},        {33, "v", 5},          {34, "v", 5},           {35, "v", 5},
        {36, "v", 5},        {45, "v", 5},          {51, "v", 5},           {53, "v", 5},
        {29, "v", 8},        {38, "v", 8},          {43, "v", 8},           {52, "v", 8},
        {0, "v", 7},         {99, "v", 7},          {-1, "v", 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("id " + std::to_string(row.id) + " value " + row.value);
        EXPECT_EQ(quayforge_set_param_by_id(row.id, row.value), row.code);
    }
    for (int id : {12, 22, 29, 54, 99}) EXPECT_EQ(quayforge_set_param_by_id(id, nullptr), 7);
    EXPECT_EQ(app_setting("local_info", "screenshot_image_save_path"), "/shots2");
}

TEST(PluginSdk, ResultCodesMapToKernelCodes) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 5}, {5, 6},
                                         {6, 7}, {7, 8}, {8, 1}, {-1, 1}, {1000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(sdk::convert_errno(c.first), c.second);
    }
    base::Packet* packet = nullptr;
    EXPECT_EQ(sdk::dl_plugin_sdk_get_plugin_service(3, &packet), 1) << "no library manager";
    EXPECT_FALSE(sdk::sdk_vp_check_video_intelligent_hd_support());
    EXPECT_FALSE(sdk::local_media::sdk_vp_check_video_intelligent_hd_support());
}

}  // namespace
