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
