#pragma once

#include <cstdint>
#include <string>

namespace sdk {

// Calls into the peer-assisted download engine (library 1000), resolved by name at every call.
// Nothing happens when the library or the symbol is missing.
void sdk_lirrap2p_set_param(std::int32_t id, const char* value);
// A parameter's value; false (out untouched) when the engine gives none.
bool sdk_lirrap2p_get_param(std::int32_t id, std::string& out);

// Longest parameter value taken from the engine; a longer length is refused, not allocated.
constexpr std::int32_t kMaxParamLength = 64 * 1024;

}  // namespace sdk
