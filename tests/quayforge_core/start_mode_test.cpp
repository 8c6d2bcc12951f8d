#include <gtest/gtest.h>

#include "quayforge/core/kernel_utility.h"
#include "tools/testkit/sandbox.h"

namespace {

struct ModeCase {
    const char* name;
    const char* command_line;
    bool video_player;
};

TEST(StartMode, CommandLineTokensDecide) {
    const ModeCase cases[] = {
        {"null", nullptr, false},
        {"empty", "", false},
        {"alone", "--mode=video_player", true},
        {"among others", "/app/TolmeraCumbrel|--x=1|--mode=video_player|--y", true},
        {"prefix not at start", "x--mode=video_player", false},
        {"value with more", "--mode=video_player2", false},
        {"value cut", "--mode=video_playe", false},
        {"other case", "--MODE=video_player", false},
        {"later token decides", "--mode=video_player|--mode=normal", false},
        {"later video token decides", "--mode=normal|--mode=video_player", true},
        {"no mode", "a|b|c", false},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quayforge::is_local_player_init_mode(c.command_line), c.video_player);
    }
}

TEST(CreateDir, MakesParentsAndRefusesEmpty) {
    testkit::Sandbox sandbox;
    const std::string root = sandbox.path();
    EXPECT_EQ(utility::create_dir(""), 7);
    EXPECT_EQ(utility::create_dir(root + "/a/b/c"), 0);
    EXPECT_EQ(utility::create_dir(root + "/a/b/c"), 0);
    sandbox.write("file", "x");
    EXPECT_EQ(utility::create_dir(root + "/file/sub"), 1);
}

}  // namespace
