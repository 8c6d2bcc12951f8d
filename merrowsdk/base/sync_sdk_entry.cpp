#include "merrowsdk/base/sync_sdk_entry.h"

#include "base/http/http_engine.h"
#include "base/messageloop/message_loop_manager.h"
#include "merrowsdk/utility/utility.h"
#include "merrowsdk/logiccenter/sync_logic_center.h"

int sync_sdk_init_internal(SyncLogCallback log, SyncStatisticCallback statistic,
                           base::SyncCommonEventCallback event, const char* text) {
    set_internal_log_callback(log, statistic, text);
    base::set_common_event_callback(event);
    // No srand here: the engine's random draws come from the random helper, and the host's
    // own rand stays as the host seeded it.
    if (!MERROW_CHECK(base::messageloop::initialize(base::messageloop::LoopSet::engine))) {
        return 5;
    }
    // A second start while started is not counted and leaves the centre as it is.
    if (!MERROW_CHECK(merrow::SyncLogicCenter::holder().initialize(std::string(text ? text : "")) == 0)) {
        return 5;
    }
    return 0;
}

extern "C" void sync_sdk_uninit_internal() {
    base::set_common_event_callback(nullptr);
    set_internal_log_callback(nullptr, nullptr, nullptr);
    merrow::SyncLogicCenter::holder().uninitialize();
    base::messageloop::uninitialize();
}

#if defined(MERROW_EDITION_PERSONAL)
int merrow_set_http_sec_fcn(MerrowHttpSecSignFcn sign, MerrowHttpSecReleaseFcn release,
                            MerrowHttpSecRemoveCookieFcn remove) {
    const auto engine = utility::engine::get_http_engine();
    if (!MERROW_CHECK(engine)) {
        return 1;
    }
    // The engine's answer: a refused set is not reported as stored.
    return engine->set_http_sec_fcn(sign, release, remove);
}
#endif
