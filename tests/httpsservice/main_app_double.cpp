// Stands for the main application in the bridge's tests. Environment:
//   CUMBREL_MAIN_APP_LOG  folder for what it saw: "start_<pid>" holds its first argument,
//                         "message_<n>" each message, "ready" once its queue exists
//   CUMBREL_MAIN_APP_QUEUE / CUMBREL_MAIN_APP_REPLY  queue names (default: the per-user ones)
// It answers a login token request with {"type":1,"data":{"token":"tok-<cookie>"},...} and a
// DNS request with a type 3 message for 10.1.2.3, and runs until SIGTERM or "<log>/quit".
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/ipc_message_manager.h"
#include "base/util/ptree_json.h"

namespace bip = boost::interprocess;

namespace {

volatile sig_atomic_t g_quit = 0;

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

void reply(const std::string& queue_name, const std::string& text) {
    try {
        bip::message_queue queue(bip::open_only, queue_name.c_str());
        auto deadline = boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(2);
        queue.timed_send(text.data(), text.size(), 0, deadline);
    } catch (const std::exception&) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGTERM, [](int) { g_quit = 1; });
    const std::string log = env_or("CUMBREL_MAIN_APP_LOG", "/tmp");
    std::ofstream(log + "/start_" + std::to_string(::getpid())) << (argc > 1 ? argv[1] : "");
    const std::string name = env_or("CUMBREL_MAIN_APP_QUEUE", base::IPCMessageManager::kernel_queue_name());
    const std::string reply_name = env_or("CUMBREL_MAIN_APP_REPLY", base::IPCMessageManager::service_queue_name());
    bip::message_queue::remove(name.c_str());
    std::unique_ptr<bip::message_queue> queue;
    try {
        queue = std::make_unique<bip::message_queue>(bip::create_only, name.c_str(), 20, 1048576,
                                                     bip::permissions(0600));
    } catch (const std::exception&) {
        return 2;
    }
    std::ofstream(log + "/ready") << ::getpid();
    std::string buffer(1048576, '\0');
    int n = 0;
    while (!g_quit && ::access((log + "/quit").c_str(), F_OK) != 0) {
        bip::message_queue::size_type size = 0;
        unsigned int priority = 0;
        auto deadline = boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(100);
        if (!queue->timed_receive(&buffer[0], buffer.size(), size, priority, deadline)) continue;
        std::string text(buffer.data(), size);
        std::ofstream(log + "/message_" + std::to_string(n++), std::ios::binary) << text;
        auto tree = base::util::convert_string_to_ptree(text);
        std::string type = tree.get<std::string>("type", "");
        if (type == "web_login_token") {
            std::string cookie = tree.get<std::string>("ipc_cookie", "0");
            reply(reply_name, "{\"type\":1,\"data\":{\"token\":\"tok-" + cookie + "\"},\"ipc_cookie\":" + cookie + "}");
        } else if (type == "get_dns_ip") {
            reply(reply_name, "{\"type\":\"3\",\"domain\":\"" + tree.get<std::string>("domain", "") +
                                  "\",\"ip_v4\":\"10.1.2.3\"}");
        }
    }
    bip::message_queue::remove(name.c_str());
    return 0;
}
