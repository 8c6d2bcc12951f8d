#pragma once

#include <cstdint>
#include <string>

#include "base/browser_code.h"

namespace base {
namespace platform {

// Library ids of the library manager's table.
constexpr std::uint32_t kLibraryKernel = 1000;       // peer-assisted downloads, "libkernel.so"
constexpr std::uint32_t kLibraryKallunAgent = 1002;  // telemetry agent, "libkallunagent.so"
constexpr std::uint32_t kLibraryPlayer = 1003;       // "libplayer.so"
constexpr std::uint32_t kLibraryUpload = 1004;       // "libtcusdk.so"
constexpr std::uint32_t kLibraryMerrow = 1005;       // personal sync engine, "libmerrow.so"
constexpr std::uint32_t kLibraryEntMerrow = 1006;    // enterprise sync engine, "vovuvovozovo.so"
constexpr std::uint32_t kLibraryQlm = 1007;          // plugin system, "libqlm.so"
constexpr std::uint32_t kLibraryHalvard = 1009;      // request security, "libhalvard.so"
constexpr std::uint32_t kLibraryLocalPlayer = 1010;  // asked for, never registered
constexpr std::uint32_t kLibrarySorvel = 1011;       // video IPC, "libsorvel.so"

// The folder of the image holding this code, ending in "/"; "./" when it cannot be found.
std::string get_current_librray_path();
// Contents/Resources/ and Contents/PlugIns/ beside the kernel's Contents/Frameworks/;
// "../Resources/" and "../PlugIns/" when they cannot be derived.
std::string get_res_file_path();
std::string get_plugin_file_path();

// Opens the library with lazy binding; null for an empty path or a failed open (logged,
// except for the telemetry agent, whose failure goes to standard output).
void* open_library(std::string path);
// The symbol's address; null for a null handle, an empty name or a missing symbol.
void* get_library_func_addr(void* handle, const std::string& name);
// 0 when closed, 1 for a null handle.
int close_library(void* handle);

// Register the kernel's libraries (all nine, or the video IPC library only) in the library
// manager, from the kernel's own folder. 1 when there is no library manager, else 0.
BrowserCode register_library();
BrowserCode register_library_for_local_player();

}  // namespace platform
}  // namespace base
