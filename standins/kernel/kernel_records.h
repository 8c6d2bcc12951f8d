#pragma once

// Records, operations and callback shapes of the peer-assisted engine's task interface, as
// the kernel and the plugin system's P2P service pass them. Packed, little-endian; text
// fields point into storage of the side that built the record and live for the call only.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct _st_P2P_Create {
    const char* reserved_text;
    const char* local_path;
    const char* cloud_path;
    bool is_share_download;
    std::int64_t file_size;
    std::int64_t reserved_values[5];
    const char* param_json;
};

struct _AsyncResult {
    std::int64_t context;
    std::int32_t api_code;
    std::int32_t p2p_code;
    bool flag;
    const char* bit_maps;
    const char* extend_info;
};

struct _st_TaskInfo {
    std::int32_t api_code;
    std::int32_t task_code;
    std::int32_t error_code;
    std::int64_t file_size;
    std::int64_t finished_size;
    std::int64_t reserved_size;
    std::int64_t speed_part1;
    std::int64_t speed_part2;
    const char* name;
    std::uint8_t reserved[14];
    std::int64_t basic_speed;
    std::int32_t speedup_state1;
    std::int32_t speedup_state2;
};

struct _st_RapidUploadInfo {
    const char* text1;
    const char* text2;
    std::int64_t value;
};

#pragma pack(pop)

static_assert(sizeof(_st_P2P_Create) == 81 && offsetof(_st_P2P_Create, param_json) == 73, "_st_P2P_Create");
static_assert(offsetof(_st_P2P_Create, file_size) == 25, "_st_P2P_Create.file_size");
static_assert(sizeof(_AsyncResult) == 33 && offsetof(_AsyncResult, extend_info) == 25, "_AsyncResult");
static_assert(offsetof(_st_TaskInfo, name) == 52 && offsetof(_st_TaskInfo, basic_speed) == 74, "_st_TaskInfo");
static_assert(offsetof(_st_TaskInfo, speedup_state2) == 86 && sizeof(_st_TaskInfo) == 90, "_st_TaskInfo size");
static_assert(sizeof(_st_RapidUploadInfo) == 24, "_st_RapidUploadInfo");

enum eTaskOperation : std::int32_t {
    Task_Start = 0,
    Task_Pause = 1,
    Task_Delete = 2,
    Task_DeleteAndFiles = 3,
};

// Api results of _AsyncResult and _st_TaskInfo.
enum : std::int32_t {
    Api_Succeed = 0,
    Api_Error_UnKnown = -1,
    Api_Error_Param = -2,
    Api_Error_Handle = -3,
    Api_Error_Not_Running = -4,
};

typedef void (*P2pCreatedCallback)(_AsyncResult* result, std::uint64_t task_id);
typedef void (*P2pTaskInfoCallback)(_AsyncResult* result, _st_TaskInfo* info);
typedef void (*P2pResultCallback)(_AsyncResult* result);
