#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "halvard/src/cookie_cipher.h"
#include "halvard/src/halvard_config.h"
#include "halvard/src/key_pair.h"

namespace halvard {

class Clock;

// The process-wide object behind the exports. Any thread may encrypt at any time: it
// copies the key material under the key lock and never waits for the network. One
// refresh thread of its own runs the key exchanges; uninit stops and joins it.
class Halvard {
public:
    Halvard(HalvardConfig config, std::shared_ptr<Clock> clock);
    ~Halvard();
    Halvard(const Halvard&) = delete;
    Halvard& operator=(const Halvard&) = delete;

    // Created on first use from "halvard.json" beside the library and the system clock.
    static Halvard& instance();
    // Puts another object in place of the process-wide one (for tests; none of the
    // exports may run meanwhile). The old one is stopped and destroyed.
    static void replace_instance(std::unique_ptr<Halvard> replacement);

    int init();
    int uninit();
    // Newly allocated texts for the exports; none when allocation fails.
    MallocText encrypt_cookie(std::string_view cookie);
    MallocText encrypt_uri(std::string_view uri, std::string_view cookie);
    static const char* version();

private:
    void refresh_key_thread();
    bool refresh_key();
    int calc_wait_duration();
    void wait_for_next_check(int seconds, bool wake_allowed);
    KeyPair material_for_encryption();
    void put_fallback(KeyPair& key) const;
    void start_thread();

    std::atomic<bool> _stop{false};
    std::atomic<bool> _refresh_in_progress{false};
    std::atomic<bool> _wake{false};
    std::atomic<int32_t> _failures{0};
    std::atomic<int32_t> _state{0};
    std::once_flag _start_once;
    std::thread _thread;
    std::mutex _wait_mutex;
    std::mutex _control_mutex;
    std::condition_variable _wake_cv;
    std::mt19937 _random;

    const HalvardConfig _config;
    const std::shared_ptr<Clock> _clock;
    std::mutex _key_mutex;
    KeyPair _key{};
};

}  // namespace halvard
