#include "merrowsdk/base/sync_sdk_entry.h"

#include "base/messageloop/message_loop_manager.h"
#include "merrowsdk/logiccenter/sync_logic_center.h"

int sync_sdk_init_internal(SyncLogCallback log, SyncStatisticCallback statistic,
                           base::SyncCommonEventCallback event, const char* text) {
    set_internal_log_callback(log, statistic, text);
    base::set_common_event_callback(event);
    // No srand here: the engine's random draws come from the random helper, and the host's
    // own rand stays as the host seeded it.
    if (!MERROW_CHECK(base::messageloop::initialize())) {
        return 5;
    }
    auto& holder = merrow::SyncLogicCenter::holder();
    if (!MERROW_CHECK(holder.initialize() == 0)) {
        return 5;
    }
    const auto center = holder.get();
    if (!MERROW_CHECK(center && center->initialize(text) == 0)) {
        return 5;
    }
    return 0;
}

void sync_sdk_uninit_internal() {
    base::set_common_event_callback(nullptr);
    set_internal_log_callback(nullptr, nullptr, nullptr);
    merrow::SyncLogicCenter::holder().uninitialize();
    base::messageloop::uninitialize();
}
