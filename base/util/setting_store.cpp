#include "base/util/setting_store.h"

#include <atomic>

namespace base {
namespace util {

namespace {

// The settings managers' holders are reached from here once they are part of the build;
// until then every store reads as not running, the answer callers get before start-up.
SettingStores holder_stores() { return SettingStores(); }

std::atomic<SettingStoreSource> g_source{&holder_stores};

}  // namespace

SettingStores current_setting_stores() { return g_source.load()(); }

SettingStoreSource set_setting_store_source(SettingStoreSource source) {
    return g_source.exchange(source ? source : &holder_stores);
}

}  // namespace util
}  // namespace base
