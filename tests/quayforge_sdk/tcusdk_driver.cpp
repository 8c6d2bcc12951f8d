// Drives the upload library alone, as a process a test can kill: with a file it starts an
// upload at the given speed; without, it resumes what the library's store holds. Exits 0
// once no task is left, 1 when one failed, 2 on bad use.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "quayforge/sdk/upload/tcu_sdk_def.h"

namespace {

template <typename F>
F symbol(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

void on_end(const std::vector<TCUSDKTaskItem>& items) {
    for (const auto& item : items) std::printf("end %u %d\n", item.id, item.error);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 8) {
        std::fprintf(stderr, "usage: %s LIB CACHE_DIR UK COOKIE [LOCAL FOLDER SPEED]\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) return 2;
    auto init = symbol<TCUErrno (*)(const TCUSDKInitParam&)>(library, "tcu_sdk_init");
    auto uninit = symbol<TCUErrno (*)()>(library, "tcu_sdk_uninit");
    auto speed = symbol<TCUErrno (*)(std::int64_t)>(library, "tcu_sdk_set_speed_limit");
    auto create = symbol<TCUErrno (*)(const std::vector<std::string>&, const std::string&, std::vector<std::uint32_t>&)>(
        library, "tcu_sdk_create_task");
    auto query = symbol<TCUErrno (*)(std::uint32_t, std::vector<TCUSDKTaskItem>&)>(library, "tcu_sdk_query_task_items");
    if (!init || !uninit || !speed || !create || !query) return 2;
    TCUSDKInitParam param;
    param.app_id = "146207";
    param.cache_dir = argv[2];
    param.uk = argv[3];
    param.cid = "0";
    param.cookies = {argv[4]};
    param.device_id = "driver";
    param.max_channel_count = 1;
    param.task_end_fn = &on_end;
    if (init(param) != TCU_OK) return 2;
    if (argc == 8) {
        (void)speed(std::atoll(argv[7]));
        std::vector<std::uint32_t> ids;
        if (create({argv[5]}, argv[6], ids) != TCU_OK) return 2;
    }
    for (;;) {
        std::vector<TCUSDKTaskItem> items;
        if (query(0, items) != TCU_OK) return 2;
        if (items.empty()) break;
        for (const auto& item : items) {
            if (item.status == TCU_TASK_FAILED) return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return uninit() == TCU_OK ? 0 : 1;
}
