#include "base/platform/platform_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <utility>

#include "base/internal_log.h"
#include "base/qlm/library_manager.h"

namespace base {
namespace platform {
namespace {

struct LibraryEntry {
    std::uint32_t id;
    const char* file_name;
};

// Registration order of the normal start.
constexpr LibraryEntry kLibraries[] = {
    {kLibraryKernel, "libkernel.so"},   {kLibraryKallunAgent, "libkallunagent.so"},
    {kLibraryPlayer, "libplayer.so"},   {kLibraryUpload, "libtcusdk.so"},
    {kLibraryMerrow, "libmerrow.so"},   {kLibraryQlm, "libqlm.so"},
    {kLibraryEntMerrow, "vovuvovozovo.so"}, {kLibraryHalvard, "libhalvard.so"},
    {kLibrarySorvel, "libsorvel.so"},
};

// The sibling folder of the kernel folder's parent: X/Contents/Frameworks/ -> X/Contents/<name>/.
std::string sibling_folder(const char* name, const char* fallback) {
    std::string folder = get_current_librray_path();
    std::size_t last = folder.rfind('/');
    if (last == std::string::npos || last == 0) {
        return fallback;
    }
    folder.erase(last);
    last = folder.rfind('/');
    if (last == std::string::npos || last == 0) {
        return fallback;
    }
    return folder.substr(0, last + 1) + name;
}

BrowserCode register_entries(const LibraryEntry* begin, const LibraryEntry* end) {
    const std::string folder = get_current_librray_path();
    const boost::shared_ptr<qlm::LibraryManager> manager = utility::get_library_manager();
    if (!BASE_CHECK(manager)) {
        return 1;
    }
    for (const LibraryEntry* entry = begin; entry != end; ++entry) {
        (void)manager->register_library(entry->id, folder + entry->file_name);
    }
    return 0;
}

}  // namespace

std::string get_current_librray_path() {
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void*>(&get_current_librray_path), &info) == 0 || info.dli_fname == nullptr) {
        return "./";
    }
    const std::string image = info.dli_fname;
    const std::size_t last = image.rfind('/');
    if (last == std::string::npos || last == 0) {
        return "./";
    }
    return image.substr(0, last + 1);
}

std::string get_res_file_path() {
    return sibling_folder("Resources/", "../Resources/");
}

std::string get_plugin_file_path() {
    return sibling_folder("PlugIns/", "../PlugIns/");
}

void* open_library(std::string path) {
    if (path.empty()) {
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_LAZY);
    if (handle != nullptr) {
        return handle;
    }
    const char* error = dlerror();
    if (error == nullptr) {
        error = "";
    }
    // The telemetry agent carries the kernel's own log lines: its failure cannot go there.
    if (path.find("kallunagent") != std::string::npos) {
        std::printf("open_library%s%s\n", path.c_str(), error);
        std::fflush(stdout);
    } else {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "open_library %s %s", path.c_str(), error);
    }
    return nullptr;
}

void* get_library_func_addr(void* handle, const std::string& name) {
    if (handle == nullptr || name.empty()) {
        return nullptr;
    }
    return dlsym(handle, name.c_str());
}

int close_library(void* handle) {
    if (handle == nullptr) {
        return 1;
    }
    dlclose(handle);
    return 0;
}

BrowserCode register_library() {
    return register_entries(std::begin(kLibraries), std::end(kLibraries));
}

BrowserCode register_library_for_local_player() {
    const LibraryEntry* last = std::end(kLibraries) - 1;
    return register_entries(last, last + 1);
}

}  // namespace platform
}  // namespace base
