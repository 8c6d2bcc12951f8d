#pragma once

// A host of one sync engine library for tests, as the kernel would drive it:
//
//   merrow_host::MerrowHost host("enterprise", box.file("settings.json"));
//   ASSERT_TRUE(host.loaded()) << host.error();
//   ASSERT_EQ(host.init(R"({"app_cache_dir":"..."})"), 0);   // merrow_init, log table
//   ASSERT_EQ(host.install_tables(), 0);                       // the five further tables
//   auto start = host.function<int (*)()>("merrow_start_sync");
//
// The library is opened from $CUMBREL_BUILD_DIR/lib and stays loaded. Every callback is
// recorded (name, numbers, text); settings live in a JSON file written atomically at each
// commit. The callbacks are plain functions, so one host at a time.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace merrow_host {

struct Call {
    std::string name;
    std::vector<long long> numbers;
    std::string text;
};

class MerrowHost {
public:
    MerrowHost(const std::string& edition, const std::string& settings_file);
    ~MerrowHost();
    MerrowHost(const MerrowHost&) = delete;
    MerrowHost& operator=(const MerrowHost&) = delete;

    // "vovuvovozovo.so" or "libmerrow.so" in the build tree.
    static std::string library_path(const std::string& edition);

    bool loaded() const { return _handle != nullptr; }
    const std::string& error() const { return _error; }
    bool enterprise() const { return _enterprise; }
    void* handle() const { return _handle; }

    template <typename F>
    F function(const char* name) const {
        return _handle ? reinterpret_cast<F>(dlsym(_handle, name)) : nullptr;
    }

    int init(const std::string& config, bool with_log = true);
    // Settings, sync events, file control, file transfer and local-menu IPC, in the kernel's order.
    int install_tables();
    // merrow_uninit once for a started engine.
    int uninit();
    int login(const std::string& json);

    std::vector<Call> calls() const;
    std::vector<Call> calls(const std::string& name) const;
    std::size_t count(const std::string& name) const;
    void clear_calls();
    // Waits until `name` was recorded at least `times` times.
    bool wait_for(const std::string& name, std::size_t times = 1,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    bool wait_for_text(const std::string& name, const std::string& needle,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

    std::string setting(bool personal, const std::string& section, const std::string& key) const;
    void set_setting(bool personal, const std::string& section, const std::string& key, const std::string& value);
    // Values the Finder link wrote through the local-menu table.
    std::string shared_value(const std::string& key) const;
    void set_shared_value(const std::string& key, const std::string& value);

private:
    void* _handle = nullptr;
    std::string _error;
    bool _enterprise = true;
    bool _started = false;
};

}  // namespace merrow_host
