#pragma once

#include <string>

// Result codes of the sync engine.
enum SyncSDKCode : int {
    SYNC_SDK_OK = 0,
    SYNC_SDK_FAILED = 1,
    SYNC_SDK_NOT_FOUND = 2,
    SYNC_SDK_NO_CLOUD_BRIDGE = 3,
    SYNC_SDK_MISSING = 5,
    SYNC_SDK_CREATE_FAILED = 6,
    SYNC_SDK_INVALID_ARGUMENT = 7,
    SYNC_SDK_NOT_SUPPORTED = 8,
    SYNC_SDK_NOTHING_TO_DO = 9,
};

// Levels of an engine log line or statistics record.
enum SyncSDKLogClass : int {
    SDK_LOG_TRACE = 16,
    SDK_LOG_INFO = 32,
    SDK_LOG_WARNING = 48,
    SDK_LOG_ERROR = 64,
};

namespace merrow {
// The source file's name without folder and extension ("cloud_task_manager").
std::string source_name(const char* file);
// Logs "ASSERT FAIL @ name(line)" at error level through the engine log.
void assert_fail(const char* file, int line);
}  // namespace merrow

// A failed precondition logs its place and lets the caller answer its code; the process goes
// on. Use as: if (!MERROW_CHECK(cond)) return 7;
#define MERROW_CHECK(cond) ((cond) ? true : (::merrow::assert_fail(__FILE__, __LINE__), false))
#define MERROW_ASSERT_FAIL() ::merrow::assert_fail(__FILE__, __LINE__)
