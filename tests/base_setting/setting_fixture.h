#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include "base/messageloop/message_loop_manager.h"
#include "base/setting/settings_xml.h"
#include "tests/base_setting/setting_test_files.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace setting_test {

// Runs the message loops and gives each test a cache folder and a resource folder.
class LoopFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(base::messageloop::initialize()); }
    void TearDown() override { base::messageloop::uninitialize(); }

    // Lets every timer due within `ms` fire, then waits until the worker loop ran past it.
    static void let_timers_fire(int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        std::atomic<bool> reached{false};
        base::messageloop::post_worker_task([&reached] { reached = true; });
        ASSERT_TRUE(testkit::wait_until([&] { return reached.load(); }));
    }

    std::string cache() const { return box.file("cache"); }
    std::string resources() const { return box.file("Resources"); }

    testkit::Sandbox box{"setting"};
};

inline boost::property_tree::ptree parse(const std::string& xml) {
    boost::property_tree::ptree document;
    base::setting::SettingsXml::read(xml, document);
    return document;
}

// The shipped resource folder the build produced.
inline std::string built_resources() {
    const char* build = std::getenv("CUMBREL_BUILD_DIR");
    // Run by hand: the build folder holds tests/base_setting/<this program>.
    const std::string root = build != nullptr
                                 ? std::string(build)
                                 : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path().string();
    return root + "/TolmeraCumbrel.app/Contents/Resources";
}

}  // namespace setting_test
