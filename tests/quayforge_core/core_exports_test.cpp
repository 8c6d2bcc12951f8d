// The small core exports, called in a loaded kernel that was never started: argument checks,
// the answers for managers this build does not have, the tray sound against real files.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "quayforge/core/kernel_utility.h"
#include "quayforge/core/quayforge.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"

namespace {

std::string bundle() { return std::string(std::getenv("CUMBREL_BUILD_DIR")) + "/TolmeraCumbrel.app/Contents"; }

class CoreExports : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen((bundle() + "/Frameworks/libquayforge.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    template <typename F>
    F fn(const char* name) {
        auto address = reinterpret_cast<F>(dlsym(handle_, name));
        EXPECT_NE(address, nullptr) << name;
        return address;
    }
    void* handle_ = nullptr;
};

void text_callback(const char*) {}
void heartbeat(int) {}
void push_message(int, const char*, int) {}

TEST_F(CoreExports, ArgumentsAreCheckedBeforeTheMissingManagerAnswers) {
    auto file_size = fn<int (*)(const char*, quayforge_text_callback)>("quayforge_get_file_size");
    auto status = fn<int (*)(int, int*)>("quayforge_get_extension_status");
    auto install = fn<int (*)(int)>("quayforge_install_browser_extension");
    auto heartbeat_cb = fn<int (*)(quayforge_heartbeat_callback)>("quayforge_register_heartbeat_callback");
    auto push_cb = fn<int (*)(quayforge_push_message_callback)>("quayforge_register_push_message_callback");
    auto trans_register = fn<int (*)(quayforge_text_callback, quayforge_text_callback, int*)>(
        "quayforge_audio_trans_register_callback");
    auto trans_unregister = fn<int (*)(int)>("quayforge_audio_trans_unregister_callback");
    auto trans_upload = fn<int (*)(const char*, const char*)>("quayforge_audio_trans_upload");
    auto cowork = fn<int (*)()>("quayforge_get_cowork_info");
    auto lirra = fn<int (*)()>("quayforge_is_lirra_browser_running");
    auto open_browser = fn<int (*)(int)>("quayforge_open_browser");
    auto enable_sleep = fn<int (*)(bool)>("quayforge_set_enable_sleep");
    ASSERT_FALSE(HasFailure());

    int out = 0;
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    const Case cases[] = {
        {"file size: null path", [&] { return file_size(nullptr, &text_callback); }, 7},
        {"file size: null callback", [&] { return file_size("/tmp/x", nullptr); }, 7},
        {"file size: no transfer manager", [&] { return file_size("/tmp/x", &text_callback); }, 5},
        {"extension status: null output", [&] { return status(1, nullptr); }, 7},
        {"extension status: no manager", [&] { return status(1, &out); }, 5},
        {"install extension: no manager", [&] { return install(1); }, 5},
        {"heartbeat: null callback", [&] { return heartbeat_cb(nullptr); }, 7},
        {"heartbeat: no push channel", [&] { return heartbeat_cb(&heartbeat); }, 5},
        {"push message: null callback", [&] { return push_cb(nullptr); }, 7},
        {"push message: no push channel", [&] { return push_cb(&push_message); }, 5},
        {"transcription: null first", [&] { return trans_register(nullptr, &text_callback, &out); }, 7},
        {"transcription: null second", [&] { return trans_register(&text_callback, nullptr, &out); }, 7},
        {"transcription: null handle", [&] { return trans_register(&text_callback, &text_callback, nullptr); }, 7},
        {"transcription: no manager", [&] { return trans_register(&text_callback, &text_callback, &out); }, 5},
        {"transcription unregister: no manager", [&] { return trans_unregister(3); }, 5},
        {"upload: null text", [&] { return trans_upload(nullptr, "{}"); }, 7},
        {"upload: null request", [&] { return trans_upload("a", nullptr); }, 7},
        {"upload: no manager", [&] { return trans_upload("a", R"({"list":[]})"); }, 5},
        {"co-work query", [&] { return cowork(); }, 0},
        {"old browser", [&] { return lirra(); }, 0},
        // Kinds that start nothing; kind 1 would start a real browser.
        // Only the harmless direction: preventing sleep would take a real inhibitor.
        {"allow sleep with nothing held", [&] { return enable_sleep(true); }, 0},
        {"open browser: kind 0", [&] { return open_browser(0); }, 0},
        {"open browser: kind 2", [&] { return open_browser(2); }, 0},
        {"open browser: unknown kind", [&] { return open_browser(-5); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.expected);
    }
    EXPECT_EQ(out, 0) << "no handle or status written on a refusal";
}

TEST_F(CoreExports, TextExportsAnswerNullForMissingOutputsOrManagers) {
    auto get_proxy = fn<char* (*)(int*, int*, int*)>("quayforge_get_proxy");
    ASSERT_NE(get_proxy, nullptr);
    int kind = -1, port = -1, length = -1;
    EXPECT_EQ(get_proxy(nullptr, &port, &length), nullptr);
    EXPECT_EQ(get_proxy(&kind, nullptr, &length), nullptr);
    EXPECT_EQ(get_proxy(&kind, &port, nullptr), nullptr);
    EXPECT_EQ(get_proxy(&kind, &port, &length), nullptr) << "no HTTP engine before start-up";
    EXPECT_EQ(kind, -1);
}

TEST_F(CoreExports, OfflineBundlePathIsNullWithoutThePluginSystem) {
    auto bundle_path = fn<char* (*)(int, int*)>("quayforge_get_offline_bundle_path");
    ASSERT_NE(bundle_path, nullptr);
    EXPECT_EQ(bundle_path(1, nullptr), nullptr);
    int length = -1;
    EXPECT_EQ(bundle_path(1, &length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST_F(CoreExports, TraySoundLooksForTheNumberedFileInTheResources) {
    auto play = fn<int (*)(int)>("quayforge_play_tray_sound");
    ASSERT_NE(play, nullptr);
    // Numbers of this process, so parallel runs never share a file.
    const int number = 700000 + static_cast<int>(::getpid() % 100000);
    const std::string present = bundle() + "/Resources/" + std::to_string(number) + ".wav";
    const std::string negative = bundle() + "/Resources/-" + std::to_string(number) + ".wav";
    testkit::Sandbox box;
    std::FILE* file = std::fopen(present.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ASSERT_EQ(::symlink(box.file("gone.wav").c_str(), negative.c_str()), 0);

    struct Case {
        const char* name;
        int number;
        int expected;
    };
    // A file that is there but holds no sound is refused by the sound service (2).
    const Case cases[] = {
        {"present", number, 2},
        {"negative, a dangling link counts as there", -number, 2},
        {"missing", number + 1, 7},
        {"missing negative", -(number + 1), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(c.number), c.expected);
    }
    std::remove(present.c_str());
    std::remove(negative.c_str());
}

TEST(Quarantine, TheMarkIsRemovedAndItsAbsenceIsNoError) {
    testkit::Sandbox box;
    const std::string app = box.write("TolmeraCumbrel.app", "x");
    if (::setxattr(app.c_str(), quayforge::kQuarantineAttribute, "0081;", 5, 0) != 0) {
        TESTKIT_PEER_MISSING() << "no user attributes on this file system, errno " << errno;
    }
    EXPECT_EQ(quayforge::remove_quarantine_attribute(app), 0);
    EXPECT_LT(::getxattr(app.c_str(), quayforge::kQuarantineAttribute, nullptr, 0), 0);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_EQ(quayforge::remove_quarantine_attribute(app), 0) << "nothing to remove";
    EXPECT_EQ(quayforge::remove_quarantine_attribute(box.file("missing.app")), ENOENT);
}

}  // namespace
