#pragma once

#include <cstdlib>

#include "base/qlm/library_manager.h"
#include "quayforge/weburl/web_url_manager.h"
#include "standins/kallunagent/kallun_agent.h"
#include "tests/quayforge_weburl/weburl_fixture.h"

namespace sdk_test {

// The URL table on settings in memory, the library manager with the kernel's libraries from
// the test program's folder, and the telemetry agent writing into the sandbox.
class SdkFixture : public weburl_test::WebUrlFixture {
protected:
    void SetUp() override {
        WebUrlFixture::SetUp();
        ::setenv(KALLUN_AGENT_LOG_FILE_ENV, box.file("agent.log").c_str(), 1);
        ASSERT_EQ(0, g_object_library_manager.initialize());
        ASSERT_EQ(0, weburl::weburlmanager_initialize());
    }
    void TearDown() override {
        weburl::weburlmanager_uninitialize();
        g_object_library_manager.uninitialize();
        ::unsetenv(KALLUN_AGENT_LOG_FILE_ENV);
        WebUrlFixture::TearDown();
    }
};

}  // namespace sdk_test
