#pragma once

#include "merrowsdk/base/common_event.h"
#include "merrowsdk/base/internal_log.h"

// The engine's start: log and event callbacks, message loops, logic centre. 0, or 5 when the
// loops or the logic centre cannot start.
int sync_sdk_init_internal(SyncLogCallback log, SyncStatisticCallback statistic,
                           base::SyncCommonEventCallback event, const char* text);
// The engine's teardown, in this order: event callback, log callbacks, logic centre, loops.
void sync_sdk_uninit_internal();
