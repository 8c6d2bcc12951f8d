#include "quayforge/sdk/kernel/sdk_lirrap2p.h"

#include <cstring>
#include <vector>

#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"

namespace sdk {
namespace {

// An engine function with the use of the library manager that keeps the engine loaded until
// the call has returned, whatever another thread stops meanwhile.
template <typename Function>
struct Bound {
    boost::shared_ptr<base::qlm::LibraryManager> libraries;
    base::qlm::LibraryManager::Use use;
    Function function = nullptr;
};

template <typename Function>
Bound<Function> resolve(const char* name) {
    Bound<Function> bound;
    bound.libraries = g_object_library_manager.get();
    if (!bound.libraries) return bound;
    bound.use = bound.libraries->use();
    if (!bound.use) return bound;
    void* address = nullptr;
    if (bound.libraries->get_proc_addr(base::platform::kLibraryKernel, name, &address) != 0) return bound;
    bound.function = reinterpret_cast<Function>(address);
    return bound;
}

using SetParam = void (*)(int, const char*);
using GetParamLength = int (*)(int, int*);
using GetParamSync = int (*)(int, int, char*);

}  // namespace

void sdk_lirrap2p_set_param(std::int32_t id, const char* value) {
    const auto set = resolve<SetParam>("set_param");
    if (set.function != nullptr) set.function(id, value == nullptr ? "" : value);
}

bool sdk_lirrap2p_get_param(std::int32_t id, std::string& out) {
    const auto length_of = resolve<GetParamLength>("get_param_length");
    if (length_of.function == nullptr) return false;
    int length = 0;
    if (length_of.function(id, &length) != 0 || length < 1) return false;
    // The engine's length is not trusted beyond a sane bound: no huge or wrapped allocation.
    if (length > kMaxParamLength) return false;
    const auto fill = resolve<GetParamSync>("get_param_sync");
    if (fill.function == nullptr) return false;
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    if (fill.function(id, length, buffer.data()) != 0) return false;
    // The last byte stays zero whatever the engine wrote, so the text always ends inside.
    buffer[static_cast<std::size_t>(length)] = '\0';
    out.assign(buffer.data(), std::strlen(buffer.data()));
    return true;
}

}  // namespace sdk
