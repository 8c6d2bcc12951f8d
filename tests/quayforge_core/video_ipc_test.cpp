#include "quayforge/core/video_ipc_bridge.h"

#include <gtest/gtest.h>

namespace {

TEST(VideoIpcBridge, AnswersMapToKernelCodes) {
    struct MapCase {
        int answer;
        BrowserCode code;
    };
    const MapCase cases[] = {{-4, 9}, {-3, 5}, {-2, 7}, {-1, 1}, {0, 0}, {5, 1}, {-5, 1}, {1, 1}};
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(sdk::map_video_ipc_result(c.answer), c.code);
    }
}

TEST(VideoIpcBridge, WithoutLibraryManagerNothingIsCalled) {
    EXPECT_EQ(sdk::dl_video_mojo_ipc_sdk_initialize(1), 1);
    sdk::dl_video_mojo_ipc_sdk_uninitialize();
}

}  // namespace

#include <cstdlib>
#include <string>

#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "standins/sorvel/sorvel_ipc.h"
#include "tools/testkit/sandbox.h"

namespace {

// The video IPC library stand-in from the bundle, bound by symbol name as the kernel does.
TEST(VideoIpcBridge, TheLibrarysAnswersReachTheStartAsKernelCodes) {
    ASSERT_EQ(g_object_library_manager.initialize(), 0);
    auto libraries = utility::get_library_manager();
    ASSERT_TRUE(libraries);
    (void)libraries->unregister_library(base::platform::kLibrarySorvel);
    ASSERT_EQ(libraries->register_library(base::platform::kLibrarySorvel,
                                          std::string(std::getenv("CUMBREL_BUILD_DIR")) +
                                              "/TolmeraCumbrel.app/Contents/Frameworks/libsorvel.so"),
              0);
    testkit::Sandbox box;
    struct Case {
        const char* name;
        int mode;
        std::string channel;
        BrowserCode code;
    };
    const Case cases[] = {
        {"unknown mode: bad argument", 3, box.path(), 7},
        {"channel folder missing: unreachable", 1, box.file("missing"), 1},
        {"normal start", 1, box.path(), 0},
        {"second start changes nothing", 2, box.path(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv(SORVEL_CHANNEL_DIR_ENV, c.channel.c_str(), 1);
        EXPECT_EQ(sdk::dl_video_mojo_ipc_sdk_initialize(c.mode), c.code);
    }
    sdk::dl_video_mojo_ipc_sdk_uninitialize();
    libraries.reset();
    g_object_library_manager.uninitialize();
    ::unsetenv(SORVEL_CHANNEL_DIR_ENV);
}

}  // namespace
