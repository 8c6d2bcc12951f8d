#include "base/qlm/library_manager.h"

#include <boost/filesystem/operations.hpp>

#include "base/internal_log.h"
#include "base/platform/platform_library.h"

base::SafeRefcountObject<base::qlm::LibraryManager> g_object_library_manager;

namespace utility {

boost::shared_ptr<base::qlm::LibraryManager> get_library_manager() {
    return g_object_library_manager.get();
}

}  // namespace utility

namespace base {
namespace qlm {

bool LibraryManager::_s_local_player_mode = false;

namespace {
// Uses this thread holds, so that a thread which stops the manager from inside a use does
// not wait for itself.
thread_local int t_uses = 0;
}  // namespace

LibraryManager::Use::~Use() {
    if (_owner == nullptr) {
        return;
    }
    --t_uses;
    boost::mutex::scoped_lock lock(_owner->_use_mutex);
    if (--_owner->_uses == 0 || _owner->_closing) {
        _owner->_uses_ended.notify_all();
    }
}

LibraryManager::Use LibraryManager::use() {
    boost::mutex::scoped_lock lock(_use_mutex);
    if (_closing) {
        return Use();
    }
    ++_uses;
    ++t_uses;
    return Use(this);
}

void LibraryManager::begin_closing() {
    boost::mutex::scoped_lock lock(_use_mutex);
    _closing = true;
    while (_uses > t_uses) {
        _uses_ended.wait(lock);
    }
}

void LibraryManager::end_closing() {
    boost::mutex::scoped_lock lock(_use_mutex);
    _closing = false;
}

BrowserCode LibraryManager::initialize() {
    _is_personal = false;
    if (_s_local_player_mode) {
        return platform::register_library_for_local_player();
    }
    return platform::register_library();
}

void LibraryManager::uninitialize() {
    // A stopped manager stays closed: later uses are refused.
    begin_closing();
    boost::recursive_mutex::scoped_lock lock(_mutex);
    for (auto& entry : _libraries) {
        if (entry.second.handle != nullptr) {
            (void)platform::close_library(entry.second.handle);
            entry.second.handle = nullptr;
        }
    }
    _libraries.clear();
}

BrowserCode LibraryManager::register_library(std::uint32_t id, std::string path) {
    if (!BASE_CHECK(!path.empty())) {
        return 7;
    }
    boost::recursive_mutex::scoped_lock lock(_mutex);
    if (_libraries.count(id) != 0) {
        return 1;
    }
    LibraryItem item;
    item.path = std::move(path);
    _libraries.emplace(id, std::move(item));
    return 0;
}

BrowserCode LibraryManager::unregister_library(std::uint32_t id) {
    boost::recursive_mutex::scoped_lock lock(_mutex);
    return _libraries.erase(id) != 0 ? 0 : 1;
}

BrowserCode LibraryManager::load_library(std::uint32_t id) {
    std::string path;
    {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        const auto found = _libraries.find(id);
        if (found == _libraries.end()) {
            return 1;
        }
        if (found->second.handle != nullptr) {
            return 0;
        }
        path = found->second.path;
    }
    if (path.empty()) {
        return 1;
    }
    try {
        const boost::filesystem::file_status status = boost::filesystem::status(path);
        if (status.type() == boost::filesystem::file_not_found || status.type() == boost::filesystem::status_error) {
            return 1;
        }
    } catch (const std::exception& e) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "load_library exception[%s]", e.what());
        return 1;
    }
    // Opened outside the lock so a slow load does not hold up other lookups.
    void* handle = platform::open_library(path);
    if (handle == nullptr) {
        return 1;
    }
    boost::recursive_mutex::scoped_lock lock(_mutex);
    const auto found = _libraries.find(id);
    if (found == _libraries.end()) {
        (void)platform::close_library(handle);
        return 1;
    }
    if (found->second.handle != nullptr) {
        // Another thread stored the same library meanwhile: drop the loader's extra count.
        (void)platform::close_library(handle);
        return 0;
    }
    found->second.handle = handle;
    return 0;
}

BrowserCode LibraryManager::unload_library(std::uint32_t id) {
    begin_closing();
    BrowserCode code = 0;
    {
        boost::recursive_mutex::scoped_lock lock(_mutex);
        const auto found = _libraries.find(id);
        if (found == _libraries.end()) {
            code = 1;
        } else if (found->second.handle != nullptr) {
            (void)platform::close_library(found->second.handle);
            found->second.handle = nullptr;
        }
    }
    end_closing();
    return code;
}

BrowserCode LibraryManager::get_proc_addr(std::uint32_t id, std::string name, void** address) {
    if (!BASE_CHECK(!name.empty()) || !BASE_CHECK(address != nullptr)) {
        return 7;
    }
    *address = nullptr;
    if (load_library(id) != 0) {
        return 1;
    }
    boost::recursive_mutex::scoped_lock lock(_mutex);
    const auto found = _libraries.find(id);
    if (found == _libraries.end() || found->second.handle == nullptr) {
        return 1;
    }
    *address = platform::get_library_func_addr(found->second.handle, name);
    return *address == nullptr ? 1 : 0;
}

void LibraryManager::set_local_player_mode(bool local_player_mode) {
    _s_local_player_mode = local_player_mode;
}

BrowserCode LibraryManager::run_library(const std::string&) {
    return 0;
}

BrowserCode LibraryManager::call_ipc_function(RemoteProcessId, const std::string&, const std::string&) {
    return 0;
}

}  // namespace qlm
}  // namespace base
