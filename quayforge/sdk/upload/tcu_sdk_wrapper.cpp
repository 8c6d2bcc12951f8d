#include "quayforge/sdk/upload/tcu_sdk_wrapper.h"

#include "base/platform/platform_library.h"
#include "base/qlm/library_function.h"

namespace sdk {

BrowserCode from_tcu_errno(TCUErrno code) {
    static constexpr BrowserCode kTable[] = {0, 2, 7, 6, 5, 3, 1, 8, 9, 5, 2};
    if (code < 0 || code > 10) return 1;
    return kTable[code];
}

// The library stays in use (and loaded) until the call returns.
#define TCU_SDK_DEFINE_WRAPPER(name, params, args)                                                            \
    BrowserCode dl_tcu_sdk_##name params {                                                                    \
        using Function = TCUErrno(*) params;                                                                  \
        const base::qlm::LibraryFunction function =                                                           \
            base::qlm::find_library_function(base::platform::kLibraryUpload, "tcu_sdk_" #name);               \
        if (!function) return 1000;                                                                           \
        return from_tcu_errno(function.as<Function>() args);                                                  \
    }
TCU_SDK_FUNCTIONS(TCU_SDK_DEFINE_WRAPPER)
#undef TCU_SDK_DEFINE_WRAPPER

}  // namespace sdk
