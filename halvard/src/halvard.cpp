#include "halvard/src/halvard.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "halvard/src/clock.h"
#include "halvard/src/cookie_cipher.h"
#include "halvard/src/key_exchange.h"
#include "halvard/src/library_location.h"

namespace halvard {
namespace {

enum State : int32_t { kExchangeOk = 0, kExchangeFailed = 1, kStopped = 2 };

std::unique_ptr<Halvard>& instance_slot() {
    static std::unique_ptr<Halvard> slot;
    return slot;
}

std::once_flag& instance_once() {
    static std::once_flag once;
    return once;
}

uint32_t urandom_word() {
    uint32_t word = 0;
    std::ifstream in("/dev/urandom", std::ios::binary);
    in.read(reinterpret_cast<char*>(&word), sizeof word);
    return word;
}

}  // namespace

Halvard::Halvard(HalvardConfig config, std::shared_ptr<Clock> clock)
    : _config(std::move(config)), _clock(std::move(clock)) {
    if (_config.ok()) put_fallback(_key);
}

Halvard::~Halvard() {
    // A process may end without halvard_uninit; a running thread must not outlive us.
    uninit();
}

Halvard& Halvard::instance() {
    std::call_once(instance_once(), [] {
        if (!instance_slot()) {
            const std::string folder = library_folder();
            auto config = HalvardConfig::load((folder.empty() ? std::string("/nonexistent") : folder) + "/" +
                                              HalvardConfig::kFileName);
            instance_slot() = std::make_unique<Halvard>(std::move(config), std::make_shared<SystemClock>());
        }
    });
    return *instance_slot();
}

void Halvard::replace_instance(std::unique_ptr<Halvard> replacement) {
    std::call_once(instance_once(), [] {});
    instance_slot() = std::move(replacement);
}

const char* Halvard::version() {
    return "0.1.5";
}

void Halvard::put_fallback(KeyPair& key) const {
    std::memcpy(key.aes_key, _config.fallback_aes_key(), sizeof key.aes_key);
    std::memcpy(key.ticket, _config.fallback_ticket(), sizeof key.ticket);
}

void Halvard::start_thread() {
    {
        std::lock_guard<std::mutex> lock(_key_mutex);
        _state = kExchangeOk;
    }
    const uint32_t ticks = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    _random.seed(urandom_word() ^ ticks);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    _stop = false;
    _thread = std::thread(&Halvard::refresh_key_thread, this);
}

int Halvard::init() {
    // The call that starts the thread answers 0 even when the first exchange fails
    // before this line is reached.
    bool started = false;
    std::call_once(_start_once, [this, &started] {
        start_thread();
        started = true;
    });
    return started || _state == kExchangeOk ? 0 : 1;
}

int Halvard::uninit() {
    std::lock_guard<std::mutex> control(_control_mutex);
    if (_state == kStopped) return 0;
    {
        // Setting the flag under the wait mutex means the thread either sees it before it
        // waits or is already waiting and gets the notification.
        std::lock_guard<std::mutex> lock(_wait_mutex);
        _stop = true;
    }
    _wake_cv.notify_all();
    if (_thread.joinable()) {
        try {
            _thread.join();
        } catch (const std::system_error&) {
            _state = kStopped;
            return -1;
        }
    }
    _state = kStopped;
    return 0;
}

void Halvard::refresh_key_thread() {
    while (!_stop) {
        KeyPair current;
        {
            std::lock_guard<std::mutex> lock(_key_mutex);
            current = _key;
        }
        if (!is_fresh(current, _clock->wall_now_us()) && !_refresh_in_progress.exchange(true)) {
            const bool ok = refresh_key();
            _refresh_in_progress = false;
            if (ok) {
                _failures = 0;
            } else {
                ++_failures;
            }
        }
        bool key_can_expire;
        {
            std::lock_guard<std::mutex> lock(_key_mutex);
            key_can_expire = _key.sttl != 0;
        }
        const int seconds = calc_wait_duration();
        _wake = false;
        // A stale key found by an encryption cuts the wait short only when the last
        // exchange succeeded with a key that can expire; otherwise the wait period (and
        // after a failure the back-off) holds, or every request would start an exchange.
        wait_for_next_check(seconds, _failures == 0 && key_can_expire);
    }
}

void Halvard::wait_for_next_check(int seconds, bool wake_allowed) {
    const auto deadline = _clock->steady_now() + std::chrono::seconds(seconds);
    std::unique_lock<std::mutex> lock(_wait_mutex);
    const auto done = [&] { return _stop || (_wake && wake_allowed) || _clock->steady_now() >= deadline; };
    while (!done()) {
        _clock->wait_until(_wake_cv, lock, deadline);
    }
}

bool Halvard::refresh_key() {
    try {
        KeyPair fresh = exkey(_config, _stop);
        fresh.time_obtained_us = _clock->wall_now_us();
        std::lock_guard<std::mutex> lock(_key_mutex);
        _key = fresh;
        _state = kExchangeOk;
        return true;
    } catch (...) {
        _state = kExchangeFailed;
        std::lock_guard<std::mutex> lock(_key_mutex);
        if (_config.ok()) put_fallback(_key);
        return false;
    }
}

int Halvard::calc_wait_duration() {
    const int n = _failures;
    const int base = n >= 5 ? 1800 : std::min(60 << n, 1800);
    const int j = base / 5;
    std::uniform_int_distribution<int> jitter(0, 2 * j);
    const int r = jitter(_random);
    return n == 0 ? base : base - j + r;
}

KeyPair Halvard::material_for_encryption() {
    KeyPair copy;
    {
        std::lock_guard<std::mutex> lock(_key_mutex);
        copy = _key;
    }
    if (!is_fresh(copy, _clock->wall_now_us())) {
        if (!_config.ok()) throw std::runtime_error("no key material: " + _config.error());
        {
            std::lock_guard<std::mutex> lock(_wait_mutex);
            _wake = true;
        }
        _wake_cv.notify_all();
        put_fallback(copy);
    }
    return copy;
}

MallocText Halvard::encrypt_cookie(std::string_view cookie) {
    return encrypt_string_text(material_for_encryption(), cookie);
}

MallocText Halvard::encrypt_uri(std::string_view uri, std::string_view cookie) {
    return uri_cookies_text(material_for_encryption(), uri, cookie);
}

}  // namespace halvard
