#include "quayforge/sdk/kernel/sdk_lirrap2p.h"

#include <cstring>
#include <vector>

#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"

namespace sdk {
namespace {

template <typename Function>
Function resolve(const char* name) {
    auto libraries = g_object_library_manager.get();
    if (!libraries) return nullptr;
    void* address = nullptr;
    if (libraries->get_proc_addr(base::platform::kLibraryKernel, name, &address) != 0) return nullptr;
    return reinterpret_cast<Function>(address);
}

using SetParam = void (*)(int, const char*);
using GetParamLength = int (*)(int, int*);
using GetParamSync = int (*)(int, int, char*);

}  // namespace

void sdk_lirrap2p_set_param(std::int32_t id, const char* value) {
    if (auto function = resolve<SetParam>("set_param")) function(id, value == nullptr ? "" : value);
}

bool sdk_lirrap2p_get_param(std::int32_t id, std::string& out) {
    auto length_of = resolve<GetParamLength>("get_param_length");
    if (length_of == nullptr) return false;
    int length = 0;
    if (length_of(id, &length) != 0 || length < 1) return false;
    // The engine's length is not trusted beyond a sane bound: no huge or wrapped allocation.
    if (length > kMaxParamLength) return false;
    auto fill = resolve<GetParamSync>("get_param_sync");
    if (fill == nullptr) return false;
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    if (fill(id, length, buffer.data()) != 0) return false;
    // The last byte stays zero whatever the engine wrote, so the text always ends inside.
    buffer[static_cast<std::size_t>(length)] = '\0';
    out.assign(buffer.data(), std::strlen(buffer.data()));
    return true;
}

}  // namespace sdk
