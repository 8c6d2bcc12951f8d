#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/platform/platform_library.h"
#include "quayforge/core/ipc_messages.h"
#include "quayforge/core/quayforge.h"
#include "quayforge/core/video_ipc_bridge.h"
#include "standins/sorvel/sorvel_ipc.h"
#include "tests/quayforge_exports/exports_fixture.h"
#include "tools/testkit/wait_until.h"

namespace {

TEST(IpcMessages, ParameterTextsAreOneLineJsonOfTexts) {
    EXPECT_EQ(quayforge::ipc_logout_param(12), "{\"errNo\":\"12\"}\n");
    std::string action;
    ASSERT_TRUE(quayforge::ipc_action_param(3, "say \"hi\"", action));
    EXPECT_EQ(action, "{\"type\":\"3\",\"message\":\"say \\\"hi\\\"\"}\n");
}

TEST(IpcExports, WithoutLibraryManagerLogoutStillSucceeds) {
    EXPECT_EQ(quayforge_call_ipc_logout(), 0);
    EXPECT_EQ(quayforge_call_ipc_logout_with_error_code(12), 0);
    EXPECT_EQ(quayforge_action_message(3, "m"), 5);
    EXPECT_EQ(quayforge_action_message(16, "m"), 5);
    EXPECT_EQ(quayforge_action_message(3, nullptr), 7);
    EXPECT_EQ(quayforge_call_ipc_exit(), 0);
    EXPECT_EQ(quayforge_lock_app(), 0);
    // No video IPC library either: quiet answers.
    EXPECT_EQ(quayforge_video_ipc_get_status(), 0);
    EXPECT_EQ(quayforge_video_ipc_send_message("m"), 1);
    quayforge_video_ipc_set_message_callback(nullptr, nullptr);
}

class IpcWithLibraries : public exports_test::KernelStores {};

TEST_F(IpcWithLibraries, MessagesGoThroughTheInterProcessCall) {
    // The inter-process call has no peer on this platform and answers 0.
    EXPECT_EQ(quayforge_call_ipc_logout(), 0);
    EXPECT_EQ(quayforge_call_ipc_logout_with_error_code(-3), 0);
    EXPECT_EQ(quayforge_action_message(16, "stop"), 0);
    EXPECT_EQ(quayforge_action_message(3, ""), 0);
    EXPECT_EQ(quayforge_action_message(3, nullptr), 7);
}

// The player's end of the channel.
class PlayerEnd {
public:
    explicit PlayerEnd(const std::string& folder) {
        socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un own = address(folder + "/" SORVEL_PLAYER_SOCKET);
        EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&own), sizeof own), 0);
        kernel_ = address(folder + "/" SORVEL_KERNEL_SOCKET);
        path_ = own.sun_path;
    }
    ~PlayerEnd() { close(); }
    void close() {
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
        ::unlink(path_.c_str());
    }
    std::string receive() {
        timeval limit = {5, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[SORVEL_MAX_MESSAGE];
        const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }
    bool send(const std::string& text) {
        return ::sendto(socket_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&kernel_),
                        sizeof kernel_) == static_cast<ssize_t>(text.size());
    }

private:
    static sockaddr_un address(const std::string& path) {
        sockaddr_un out = {};
        out.sun_family = AF_UNIX;
        std::strncpy(out.sun_path, path.c_str(), sizeof out.sun_path - 1);
        return out;
    }
    int socket_ = -1;
    std::string path_;
    sockaddr_un kernel_ = {};
};

struct Received {
    std::mutex mutex;
    std::vector<std::string> messages;
};

void on_message(const char* message, int length, void* user_data) {
    auto* received = static_cast<Received*>(user_data);
    std::lock_guard<std::mutex> lock(received->mutex);
    received->messages.emplace_back(message, static_cast<std::size_t>(length));
}

TEST_F(IpcWithLibraries, VideoChannelCarriesMessagesBothWays) {
    const std::string folder = sandbox_.path() + "/ch";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ::setenv(SORVEL_CHANNEL_DIR_ENV, folder.c_str(), 1);
    use_bundle_library(base::platform::kLibrarySorvel, "libsorvel.so");
    EXPECT_EQ(quayforge_video_ipc_send_message("early"), 5) << "not started";
    ASSERT_EQ(sdk::dl_video_mojo_ipc_sdk_initialize(1), 0);
    EXPECT_EQ(quayforge_video_ipc_get_status(), SORVEL_STATUS_WAITING);
    EXPECT_EQ(quayforge_video_ipc_send_message("nobody there"), 1);

    Received received;
    quayforge_video_ipc_set_message_callback(&on_message, &received);
    {
        PlayerEnd player(folder);
        EXPECT_EQ(quayforge_video_ipc_get_status(), SORVEL_STATUS_CONNECTED);
        EXPECT_EQ(quayforge_video_ipc_send_message("{\"cmd\":\"play\"}"), 0);
        EXPECT_EQ(player.receive(), "{\"cmd\":\"play\"}");
        ASSERT_TRUE(player.send("position 42"));
        ASSERT_TRUE(testkit::wait_until(
            [&] {
                std::lock_guard<std::mutex> lock(received.mutex);
                return !received.messages.empty();
            },
            std::chrono::seconds(5)));
        {
            std::lock_guard<std::mutex> lock(received.mutex);
            EXPECT_EQ(received.messages.front(), "position 42");
        }
        // Refusals of the library map to the kernel's codes.
        EXPECT_EQ(quayforge_video_ipc_send_message(""), 7);
        EXPECT_EQ(quayforge_video_ipc_send_message(std::string(SORVEL_MAX_MESSAGE + 1, 'x').c_str()), 7);
        EXPECT_EQ(quayforge_video_ipc_send_message(nullptr), 7);
    }
    EXPECT_EQ(quayforge_video_ipc_send_message("player gone"), 1);
    quayforge_video_ipc_set_message_callback(nullptr, nullptr);
    sdk::dl_video_mojo_ipc_sdk_uninitialize();
    EXPECT_EQ(quayforge_video_ipc_get_status(), SORVEL_STATUS_STOPPED);
    ::unsetenv(SORVEL_CHANNEL_DIR_ENV);
}

}  // namespace
