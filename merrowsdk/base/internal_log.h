#pragma once

#include <string>

#include "merrowsdk/base/sync_sdk_code.h"

// The host's callbacks given to the engine's start.
typedef void (*SyncLogCallback)(int level, const char* line);
typedef void (*SyncStatisticCallback)(int level, const char* category, const char* text, const char* extra);

#define MERROW_EXPORT __attribute__((visibility("default")))

extern "C" {
// Formats at most 2047 bytes and hands the line to the host's log callback on the worker
// loop: 1 when a log manager took it, 0 when none exists (before start, after teardown).
MERROW_EXPORT int internal_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
}

// With a log callback starts (or updates) the log manager; with a null one removes it.
void set_internal_log_callback(SyncLogCallback log, SyncStatisticCallback statistic, const char* text);
// A statistics record to the host, on the worker loop; always 0.
int sdk_kallun_log(SyncSDKLogClass level, const std::string& category, const std::string& text,
                   const std::string& extra);
// A fresh log id, 0 to RAND_MAX. Drawn from the random helper, so no engine start reseeds the
// host process's rand.
int sdk_kallun_random_logid();
