#pragma once

// The kernel's calls into the upload library (id 1004): each dl_tcu_sdk_<name> looks up
// "tcu_sdk_<name>" at every call and answers from_tcu_errno of its result, 1000 when the
// library, its manager or the symbol is missing. Called by UploadSdkAdapter only.
#include <cstdint>
#include <string>
#include <vector>

#include "base/browser_code.h"
#include "quayforge/sdk/upload/tcu_sdk_def.h"

namespace sdk {

[[nodiscard]] BrowserCode from_tcu_errno(TCUErrno code);

#define TCU_SDK_DECLARE_WRAPPER(name, params, args) [[nodiscard]] BrowserCode dl_tcu_sdk_##name params;
TCU_SDK_FUNCTIONS(TCU_SDK_DECLARE_WRAPPER)
#undef TCU_SDK_DECLARE_WRAPPER

}  // namespace sdk
