#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "base/browser_code.h"
#include "base/safe_refcount_object.h"

namespace base {
namespace qlm {

// Processes reached through call_ipc_function.
enum RemoteProcessId : std::int32_t {
    REMOTE_PROCESS_KALLUN_AGENT = 1002,
};

// The table of dynamically loaded libraries by numeric id. A library is opened on the first
// lookup of one of its symbols and stays open until unload_library or uninitialize; symbols
// are looked up by name at every call. Any thread; _mutex guards the table.
class LibraryManager : private boost::noncopyable, public boost::enable_shared_from_this<LibraryManager> {
public:
    struct LibraryItem {
        void* handle = nullptr;
        std::string path;
    };

    // Keeps the manager's open libraries loaded while it lives, so that a function looked up
    // under it stays callable although another thread stops the manager meanwhile. False (and
    // holding nothing) once the manager is closing its libraries.
    class Use {
    public:
        Use() = default;
        Use(Use&& other) noexcept : _owner(other._owner) { other._owner = nullptr; }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        Use& operator=(Use&& other) noexcept {
            if (this != &other) {
                Use dropped(std::move(*this));
                _owner = other._owner;
                other._owner = nullptr;
            }
            return *this;
        }
        ~Use();
        explicit operator bool() const { return _owner != nullptr; }

    private:
        friend class LibraryManager;
        explicit Use(LibraryManager* owner) : _owner(owner) {}
        LibraryManager* _owner = nullptr;
    };

    virtual ~LibraryManager() = default;

    // Registers the libraries of the current mode; the registration's result.
    BrowserCode initialize();
    // Closes every open library and empties the table, once the uses in flight have ended.
    void uninitialize();
    Use use();

    BrowserCode register_library(std::uint32_t id, std::string path);
    BrowserCode unregister_library(std::uint32_t id);
    BrowserCode load_library(std::uint32_t id);
    BrowserCode unload_library(std::uint32_t id);
    // 0 with the function's address; 1 with null for an unknown id, an unloadable library or
    // a missing symbol; 7 for an empty name or a null out-address.
    BrowserCode get_proc_addr(std::uint32_t id, std::string name, void** address);

    static void set_local_player_mode(bool local_player_mode);
    bool get_is_personal() const { return _is_personal; }
    BrowserCode run_library(const std::string& command_line);
    BrowserCode call_ipc_function(RemoteProcessId process, const std::string& function, const std::string& argument);

private:
    // Stops new uses and waits for those of other threads to end.
    void begin_closing();
    void end_closing();

    boost::mutex _use_mutex;
    boost::condition_variable _uses_ended;
    int _uses = 0;
    bool _closing = false;
    boost::recursive_mutex _mutex;
    std::map<std::uint32_t, LibraryItem> _libraries;
    bool _is_personal = false;

    static bool _s_local_player_mode;
};

}  // namespace qlm
}  // namespace base

extern base::SafeRefcountObject<base::qlm::LibraryManager> g_object_library_manager;

namespace utility {
// The library manager while its holder is started (also from inside its own initialize on
// the same thread); empty otherwise.
boost::shared_ptr<base::qlm::LibraryManager> get_library_manager();
}  // namespace utility
