// Plays the local HTTPS service's side of the message queues for tests.
//   send <file>...         sends each file's bytes as one message to the kernel's queue
//                          (waits up to ten seconds for the kernel to create it)
//   serve <folder> <count> creates the service's queue, writes <folder>/ready, then stores
//                          the next <count> messages as <folder>/message_<n>
//   hold <folder>          creates the service's queue, writes <folder>/ready and never reads
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>

#include "base/ipc_message_manager.h"

namespace bip = boost::interprocess;

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void touch(const std::string& path) {
    std::ofstream(path) << "ready";
}

std::unique_ptr<bip::message_queue> create_service_queue() {
    const std::string name = base::IPCMessageManager::service_queue_name();
    bip::message_queue::remove(name.c_str());
    return std::make_unique<bip::message_queue>(bip::create_only, name.c_str(),
                                                base::IPCMessageManager::kMaxMessages,
                                                base::IPCMessageManager::kMaxMessageSize, bip::permissions(0600));
}

int send(int argc, char** argv) {
    std::unique_ptr<bip::message_queue> queue;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!queue) {
        try {
            queue = std::make_unique<bip::message_queue>(
                bip::open_only, base::IPCMessageManager::kernel_queue_name().c_str());
        } catch (const std::exception&) {
            if (std::chrono::steady_clock::now() > end) {
                std::fprintf(stderr, "kernel queue never appeared\n");
                return 3;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    for (int i = 2; i < argc; ++i) {
        const std::string text = read_all(argv[i]);
        const auto deadline = boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(10);
        if (!queue->timed_send(text.data(), text.size(), 0, deadline)) {
            std::fprintf(stderr, "send timed out\n");
            return 4;
        }
    }
    return 0;
}

int serve(const std::string& folder, int count) {
    std::unique_ptr<bip::message_queue> queue = create_service_queue();
    touch(folder + "/ready");
    std::string buffer(base::IPCMessageManager::kMaxMessageSize, '\0');
    for (int n = 0; n < count; ++n) {
        bip::message_queue::size_type size = 0;
        unsigned int priority = 0;
        const auto deadline = boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(20);
        if (!queue->timed_receive(&buffer[0], buffer.size(), size, priority, deadline)) {
            return 4;
        }
        std::ofstream(folder + "/message_" + std::to_string(n), std::ios::binary).write(buffer.data(), size);
    }
    bip::message_queue::remove(base::IPCMessageManager::service_queue_name().c_str());
    return 0;
}

int hold(const std::string& folder) {
    std::unique_ptr<bip::message_queue> queue = create_service_queue();
    touch(folder + "/ready");
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "send") {
            return send(argc, argv);
        }
        if (mode == "serve" && argc == 4) {
            return serve(argv[2], std::stoi(argv[3]));
        }
        if (mode == "hold" && argc == 3) {
            return hold(argv[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: send <file>... | serve <folder> <count> | hold <folder>\n");
    return 1;
}
