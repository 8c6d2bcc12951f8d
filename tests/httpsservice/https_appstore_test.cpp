// The app-store edition's channels: named datagram sockets in the per-user runtime folder.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "startupservice/httpsservice/app_store_flag.h"
#include "startupservice/httpsservice/https_dns_manager.h"
#include "startupservice/httpsservice/https_service.h"
#include "startupservice/httpsservice/service_handoff.h"
#include "tests/httpsservice/bridge_test_support.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/required_peer.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

sockaddr_un unix_address(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

class AppStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = sandbox.path() + "/mach";
        ::mkdir(folder.c_str(), 0700);
        auto s = bridge_test::base_settings(sandbox.path() + "/tmp");
        s.mach_folder = folder;
        service::set_current_settings(s);
        service::AppStoreFlag::instance() = true;
    }
    void TearDown() override {
        service::AppStoreFlag::instance() = false;
        service::set_current_settings(service::ServiceSettings());
    }
    testkit::Sandbox sandbox;
    std::string folder;
};

TEST_F(AppStoreTest, MessagesGoToTheMainApplicationsNameCutTo1023Characters) {
    EXPECT_FALSE(service::is_cumbrel_process_running());
    EXPECT_EQ(service::send_message("{}"), 1);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a = unix_address(folder + "/com.tolmera.cumbrel");
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_TRUE(service::is_cumbrel_process_running());
    EXPECT_EQ(service::send_message(std::string(2000, 'a')), 0);
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_EQ(n, 1024);
    EXPECT_EQ(std::string(buffer, 1023), std::string(1023, 'a'));
    EXPECT_EQ(buffer[1023], '\0');
    ::close(fd);
}

// Sends a datagram to the bridge's name from a child running as the given user.
int send_as(uid_t uid, const std::string& path, const std::string& text) {
    // Built before the fork: the child only makes calls that are safe there.
    sockaddr_un a = unix_address(path);
    std::string payload = text + '\0';
    pid_t child = ::fork();
    if (child == 0) {
        if (uid != ::geteuid() && ::setuid(uid) != 0) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        ssize_t sent = ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::_exit(sent == static_cast<ssize_t>(payload.size()) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WEXITSTATUS(status);
}

std::unique_ptr<service::HttpsService> start_receiving_bridge() {
    service::HttpsService::Options o;
    o.base_port = testkit::free_loopback_port();
    o.port_count = 1;
    o.receive_ipc = true;
    auto bridge = std::make_unique<service::HttpsService>(o);
    EXPECT_EQ(bridge->start(), 0);
    return bridge;
}

TEST_F(AppStoreTest, ServiceTakesItsNameAndTakesItsOwnUsersMessages) {
    EXPECT_FALSE(service::is_mas_process_running());
    auto bridge = start_receiving_bridge();
    ASSERT_TRUE(service::is_mas_process_running());
    EXPECT_EQ(service::create_mach_port(), -1);  // a second instance cannot take the name

    const std::string path = folder + "/com.tolmera.cumbrel_service";
    auto& table = service::HttpsDnsManager::instance();
    ASSERT_EQ(send_as(::geteuid(), path, "{\"type\":3,\"domain\":\"own-user.example\",\"ip_v4\":\"7.7.7.7\"}"), 0);
    std::string v4, v6;
    ASSERT_TRUE(testkit::wait_until([&] {
        v4.clear();
        return table.get_ip_by_http_dns("own-user.example", v4, v6) == 0;
    }, std::chrono::seconds(5)));
    EXPECT_EQ(v4, "7.7.7.7");
    ASSERT_EQ(send_as(::geteuid(), path, "{\"type\":2}"), 0);
    EXPECT_TRUE(testkit::wait_until([&] { return bridge->stopped(); }, std::chrono::seconds(5)));
    bridge.reset();
    EXPECT_FALSE(service::is_mas_process_running());
}

TEST_F(AppStoreTest, AnotherUsersMessageIsDroppedEvenWithTheNameOpenToAll) {
    TESTKIT_SKIP_UNLESS_ANOTHER_USER();
    auto bridge = start_receiving_bridge();
    const std::string path = folder + "/com.tolmera.cumbrel_service";
    ::chmod(sandbox.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    ::chmod(path.c_str(), 0777);
    ASSERT_EQ(send_as(65534, path, "{\"type\":3,\"domain\":\"other-user.example\",\"ip_v4\":\"6.6.6.6\"}"), 0);
    // The own user's message sent after it is handled, so the other one was seen first.
    ASSERT_EQ(send_as(::geteuid(), path, "{\"type\":3,\"domain\":\"after.example\",\"ip_v4\":\"7.7.7.7\"}"), 0);
    auto& table = service::HttpsDnsManager::instance();
    std::string v4, v6;
    ASSERT_TRUE(testkit::wait_until([&] {
        v4.clear();
        return table.get_ip_by_http_dns("after.example", v4, v6) == 0;
    }, std::chrono::seconds(5)));
    v4.clear();
    v6.clear();
    EXPECT_EQ(table.get_ip_by_http_dns("other-user.example", v4, v6), 2);
    ASSERT_EQ(send_as(::geteuid(), path, "{\"type\":2}"), 0);
    EXPECT_TRUE(testkit::wait_until([&] { return bridge->stopped(); }, std::chrono::seconds(5)));
}

}  // namespace
