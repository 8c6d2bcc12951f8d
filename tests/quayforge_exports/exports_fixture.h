#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tools/testkit/sandbox.h"

namespace exports_test {

// A text the kernel handed out, taken over and freed.
std::string take(char* text);
// The build's application bundle folder Contents/.
std::string bundle_contents();

// The kernel's stores in a sandbox: application and debug settings, the URL table and the
// library manager, started as the kernel starts them; personal settings once signed in.
class KernelStores : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void sign_in(const std::string& uk = "314");
    // Points the library manager's entry at the library built into the application bundle.
    void use_bundle_library(std::uint32_t id, const std::string& file);
    std::string app_setting(const std::string& section, const std::string& key);
    std::string cache_dir() const { return sandbox_.path() + "/TolmeraCumbrel"; }

    testkit::Sandbox sandbox_{"exports"};
    bool signed_in_ = false;
};

}  // namespace exports_test
