#include "base/platform/fixed_answers.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform/desktop_backend.h"
#include "base/platform/platform_paths.h"
#include "base/platform/product_identifiers.h"
#include "base/sdk/mac_login_sdk_wrapper.h"

namespace {

using namespace base::platform;

TEST(FixedAnswers, ServicesWithoutCounterpartAnswerTheirValueAndTouchNothing) {
    int kind = 7, port = 8, code = 9;
    std::string text = "kept";
    std::vector<std::string> list{"kept"};
    EXPECT_EQ(get_ie_proxy_info(kind, text, port), 0);
    EXPECT_EQ(create_short_cut("a", "b", "c", "d", "e"), 1);
    EXPECT_EQ(open_old_cloudbridge_local_dir("/x"), 1);
    EXPECT_EQ(restart_local_file_view("/x"), 0);
    EXPECT_TRUE(is_file_can_download_use("/x", code));
    EXPECT_EQ(get_disk_device_id_by_symbol("C", text), 0);
    EXPECT_EQ(get_usb_device_list_info(list), 1);
    EXPECT_FALSE(is_satisfy_cloud_mirror_sys_version());
    EXPECT_FALSE(is_available_ntfs_system("/x"));
    EXPECT_EQ(set_view_suppress_raise(true), 1);
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(port, 8);
    EXPECT_EQ(code, 9);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(list, std::vector<std::string>{"kept"});

    std::vector<std::int64_t> durations{5};
    EXPECT_EQ(get_video_duration({"/a.mp4", "/b.mp4", "/c.mkv"}, durations), 0);
    EXPECT_EQ(durations, (std::vector<std::int64_t>{0, 0, 0}));
}

TEST(FixedAnswers, OldVersionLoginLeavesBothOutputs) {
    const auto wrapper = make_old_version_login_wrapper();
    EXPECT_EQ(wrapper->product(), "cumbrel");
    EXPECT_EQ(wrapper->key().size(), 32u);
    EXPECT_EQ(wrapper->key().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(wrapper->flag(), "1");
    EXPECT_EQ(wrapper->bundle_id(), std::string(kProductBaseName) + "-mac");
    std::string first = "a", second = "b";
    get_old_version_auto_login_info(first, second);
    EXPECT_EQ(first, "a");
    EXPECT_EQ(second, "b");
}

class RevealRecorder : public DesktopBackend {
public:
    bool reveal(const std::vector<std::string>& paths) override {
        revealed.push_back(paths);
        return answer;
    }
    bool open_with(const std::string&, const std::vector<std::string>&) override { return false; }
    bool set_folder_icon(const std::string&, const std::string&) override { return false; }
    bool print_image(const std::string&, bool) override { return false; }
    std::vector<std::vector<std::string>> revealed;
    bool answer = true;
};

TEST(FixedAnswers, CloudBridgePathIsShownInTheFileManager) {
    auto recorder = std::make_shared<RevealRecorder>();
    set_desktop_backend(recorder);
    EXPECT_TRUE(open_cloud_bridge_local_path("/data/同步空间/a.txt", "ignored"));
    EXPECT_FALSE(open_cloud_bridge_local_path("", "ignored")) << "nothing to show";
    recorder->answer = false;
    EXPECT_FALSE(open_cloud_bridge_local_path("/data/b.txt", "")) << "the file manager could not be asked";
    const std::vector<std::vector<std::string>> expected{{"/data/同步空间/a.txt"}, {"/data/b.txt"}};
    EXPECT_EQ(recorder->revealed, expected);
    set_desktop_backend(nullptr);
}

}  // namespace
