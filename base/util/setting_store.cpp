#include "base/util/setting_store.h"

#include <atomic>

#include "base/setting/setting_store_adapters.h"

namespace base {
namespace util {

namespace {

// The settings managers' process-wide holders.
SettingStores holder_stores() { return setting::running_setting_stores(); }

std::atomic<SettingStoreSource> g_source{&holder_stores};

}  // namespace

SettingStores current_setting_stores() { return g_source.load()(); }

SettingStoreSource set_setting_store_source(SettingStoreSource source) {
    return g_source.exchange(source ? source : &holder_stores);
}

}  // namespace util
}  // namespace base
