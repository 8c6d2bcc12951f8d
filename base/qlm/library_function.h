#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "base/qlm/library_manager.h"

namespace base {
namespace qlm {

// A library's function looked up under a use of the library manager: the library stays
// loaded while this object lives, so keep it until the call has returned. Null without
// manager, library or function, and once the manager is closing its libraries.
struct LibraryFunction {
    boost::shared_ptr<LibraryManager> manager;
    LibraryManager::Use use;
    void* address = nullptr;

    explicit operator bool() const { return address != nullptr; }
    template <typename Function>
    Function as() const {
        return reinterpret_cast<Function>(address);
    }
};

LibraryFunction find_library_function(std::uint32_t library, const char* name);

}  // namespace qlm
}  // namespace base
