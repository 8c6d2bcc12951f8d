// Loads the kernel library as the user-interface host does, starts it, runs the steps given
// on the command line against the general exports and prints one "RESULT" line per step.
//   seal-store KEY TEXT   encrypts TEXT and stores it as application setting local_info/KEY
//   open-stored KEY       reads local_info/KEY and decrypts it
//   param ID              the parameter's text
//   space ID              switches the space
//   video TEXT            sends TEXT on the video IPC channel
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using LogCallback = void (*)(int, const char*);
using EventCallback = void (*)(int, const char*, int);
using InitFunction = int (*)(LogCallback, EventCallback, const char*);
using UninitFunction = int (*)(void);
using TextFunction = char* (*)(const char*, int32_t*);
using FreeFunction = int (*)(char*);
using SetSettingFunction = int (*)(int, const char*, const char*, const char*);
using GetSettingFunction = char* (*)(int, const char*, const char*, int32_t*);
using ParamFunction = char* (*)(int, int32_t*);
using CodeFunction = int (*)(const char*);

void on_log(int, const char*) {}
void on_event(int, const char*, int) {}

void* need(void* library, const char* name) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        std::printf("MISSING %s\n", name);
        std::exit(3);
    }
    return address;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::printf("DLOPEN %s\n", dlerror());
        return 3;
    }
    auto init = reinterpret_cast<InitFunction>(need(library, "quayforge_global_init"));
    auto uninit = reinterpret_cast<UninitFunction>(need(library, "quayforge_global_uninit_internal"));
    auto encrypt = reinterpret_cast<TextFunction>(need(library, "quayforge_encrypt"));
    auto decrypt = reinterpret_cast<TextFunction>(need(library, "quayforge_decrypt"));
    auto release = reinterpret_cast<FreeFunction>(need(library, "quayforge_free"));
    auto set_setting = reinterpret_cast<SetSettingFunction>(need(library, "quayforge_set_setting"));
    auto get_setting = reinterpret_cast<GetSettingFunction>(need(library, "quayforge_get_setting"));
    auto param = reinterpret_cast<ParamFunction>(need(library, "quayforge_get_param_by_id"));
    auto space = reinterpret_cast<CodeFunction>(need(library, "quayforge_switch_enterprise_space"));
    auto video = reinterpret_cast<CodeFunction>(need(library, "quayforge_video_ipc_send_message"));
    auto take = [&](char* text) {
        std::string out = text != nullptr ? text : "(null)";
        if (text != nullptr) release(text);
        return out;
    };

    std::printf("RESULT init %d\n", init(&on_log, &on_event, ""));
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        int32_t length = 0;
        if (step == "seal-store" && i + 2 < argc) {
            const std::string sealed = take(encrypt(argv[i + 2], &length));
            std::printf("RESULT seal-store %d\n", set_setting(0, "local_info", argv[i + 1], sealed.c_str()));
            i += 2;
        } else if (step == "open-stored" && i + 1 < argc) {
            const std::string stored = take(get_setting(0, "local_info", argv[i + 1], &length));
            std::printf("RESULT open-stored %s\n", take(decrypt(stored.c_str(), &length)).c_str());
            i += 1;
        } else if (step == "param" && i + 1 < argc) {
            std::printf("RESULT param %s\n", take(param(std::atoi(argv[i + 1]), &length)).c_str());
            i += 1;
        } else if (step == "space" && i + 1 < argc) {
            std::printf("RESULT space %d\n", space(argv[i + 1]));
            i += 1;
        } else if (step == "video" && i + 1 < argc) {
            std::printf("RESULT video %d\n", video(argv[i + 1]));
            i += 1;
        }
        std::fflush(stdout);
    }
    std::printf("RESULT uninit %d\n", uninit());
    std::fflush(stdout);
    return 0;
}
