#include <gtest/gtest.h>

#include <filesystem>

#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/test_ca.h"
#include "tools/testkit/wait_until.h"

TEST(Testkit, SandboxIsRemovedWithItsContent) {
    std::string path;
    {
        testkit::Sandbox box;
        path = box.path();
        box.write("a/b/c.txt", "hello");
        EXPECT_EQ(testkit::read_file(box.file("a/b/c.txt")), "hello");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Testkit, ChildExitCodeAndCertificatesVerifyWithOpenssl) {
    testkit::Sandbox box;
    auto certs = testkit::make_test_certificates(box.path());
    testkit::ChildProcess verify({testkit::find_program("openssl"), "verify", "-CAfile", certs.ca_cert,
                                  certs.server_cert},
                                 box.file("verify.log"));
    EXPECT_EQ(verify.wait_exit(), 0) << testkit::read_file(box.file("verify.log"));
    testkit::ChildProcess failing({"/bin/false"});
    EXPECT_EQ(failing.wait_exit(), 1);
}
