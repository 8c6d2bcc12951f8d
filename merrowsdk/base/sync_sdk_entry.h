#pragma once

#include "merrowsdk/base/common_event.h"
#include "merrowsdk/base/internal_log.h"

// The engine's start: log and event callbacks, message loops, logic centre. 0, or 5 when the
// loops or the logic centre cannot start.
int sync_sdk_init_internal(SyncLogCallback log, SyncStatisticCallback statistic,
                           base::SyncCommonEventCallback event, const char* text);
// The engine's teardown, in this order: event callback, log callbacks, logic centre, loops.
// Exported under its plain name; the exit manager runs it for merrow_uninit.
extern "C" MERROW_EXPORT void sync_sdk_uninit_internal();

#if defined(MERROW_EDITION_PERSONAL)
extern "C" {
// The host's request-signing functions (personal edition). Signing: (URI, cookies, text out,
// length out), 0 on success with a NUL-terminated text the host made; release: gives such a
// text back; removal switch: non-zero when plain cookies may stay out of a signed request.
// The engine calls them on its transfer threads, several at once.
typedef int (*MerrowHttpSecSignFcn)(const char* uri, const char* cookies, char** out, int* out_length);
typedef void (*MerrowHttpSecReleaseFcn)(char* text);
typedef int (*MerrowHttpSecRemoveCookieFcn)();
// 0 stored; 1 without a running engine or when any function is null (the stored set stays).
MERROW_EXPORT int merrow_set_http_sec_fcn(MerrowHttpSecSignFcn sign, MerrowHttpSecReleaseFcn release,
                                          MerrowHttpSecRemoveCookieFcn remove);
}
#endif
