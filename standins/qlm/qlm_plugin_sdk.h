#pragma once

// The plugin-system library's interface as the kernel binds it: the seven flat functions,
// their callbacks and codes, the packet that carries a service object, and the three plugin
// services (1000 P2P manager, 1003 AI engine, 1004 speech) with their virtual operations in
// the order callers address them.
//
// Callbacks arrive on threads of the library. Texts handed to a callback live for the call.
// The library owns every packet and service object it hands out.
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "standins/kernel/kernel_records.h"
#include "tessik/src/core/tessik.h"

#define QLM_EXPORT extern "C" __attribute__((visibility("default")))

// PluginSDKCode: the library's results.
enum PluginSDKCode : std::int32_t {
    PLUGIN_SDK_OK = 0,
    PLUGIN_SDK_FAILED = 1,
    PLUGIN_SDK_NOT_FOUND = 2,
    PLUGIN_SDK_NOT_INITIALIZED = 4,
    PLUGIN_SDK_NO_COMPONENT = 5,
    PLUGIN_SDK_INVALID_ARGUMENT = 6,
    PLUGIN_SDK_NOT_SUPPORTED = 7,
};

// PluginSDKLogClass: the level of a log line or statistics record (the kernel's levels).
typedef std::int32_t PluginSDKLogClass;

// Common events of the library.
enum : std::int32_t {
    PLUGIN_SDK_EVENT_PROCESS_CLOSED = 0,  // a plugin crashed too often and is not started again
    PLUGIN_SDK_EVENT_PROCESS_CRASHED = 1,
    PLUGIN_SDK_EVENT_PROCESS_LOADED = 2,
};

// Plugin ids: one plugin host process each.
enum : std::int32_t {
    PLUGIN_ID_P2P = 1000,
    PLUGIN_ID_AI_ENGINE = 1003,
    PLUGIN_ID_ASR = 1004,
};

typedef void (*PluginSDKLogCallback)(PluginSDKLogClass level, const char* text, std::int32_t length);
typedef void (*PluginSDKStatisticCallback)(PluginSDKLogClass level, const char* category, std::int32_t category_length,
                                           const char* text, std::int32_t text_length, const char* extra,
                                           std::int32_t extra_length);
typedef void (*PluginSDKCommonEventCallback)(std::int32_t event_id, const char* json, std::int32_t length);

namespace base {

// One typed object handed across the library's border. The holder checks the type before
// using the pointer; type_info equality compares names where the run time keeps one copy of
// a type per library.
class Packet {
public:
    Packet() = default;
    template <typename T>
    explicit Packet(T* object) : _type(&typeid(T)), _content(object) {}

    bool has_content() const { return _type != nullptr && _content != nullptr; }
    const std::type_info* type() const { return _type; }
    // The held pointer when the held object is a T; null otherwise.
    template <typename T>
    T* content_as() const {
        if (!has_content() || *_type != typeid(T)) return nullptr;
        return static_cast<T*>(_content);
    }

private:
    const std::type_info* _type = nullptr;
    void* _content = nullptr;
};

}  // namespace base

namespace aiengine {

struct OcrPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Points in the order top-left, top-right, bottom-right, bottom-left.
struct OcrBox {
    OcrPoint points[4];
};

// texts[i] is the text of boxes[i].
struct OcrResult {
    std::vector<OcrBox> boxes;
    std::vector<std::string> texts;
    std::int32_t error_code = 0;
};

}  // namespace aiengine

namespace plugin {

enum SPEECHCAPTURENOTIFY : std::int32_t {
    SPEECHCAPTURENOTIFY_LOG = 0,
    SPEECHCAPTUREEVENT_SUCC = 1,
    SPEECHCAPTUREEVENT_ERR = 2,
};

typedef void (*P2pPingCallback)(std::uint64_t sequence, void* user_data);
typedef void (*P2pParamCallback)(std::int32_t code, const char* value, std::int32_t length, std::int64_t user_data);
typedef void (*OcrResultCallback)(std::int32_t cookie, const aiengine::OcrResult* result);
typedef void (*AsrNotifyCallback)(SPEECHCAPTURENOTIFY code, const char* text);

// Service 1000. Positions in the virtual table, counted from 0 over all entries (the two
// destructor entries first), are fixed by the callers and noted on each line.
class P2pManager {
public:
    virtual ~P2pManager() = default;                                                               // 0, 1
    virtual void set_kernel_init_success(bool started) = 0;                                        // 2
    virtual void lirrap2p_init(std::uint8_t platform, std::uint8_t product, const char* app_path) = 0;  // 3
    virtual void lirrap2p_create_p2sp_task(const _st_P2P_Create* info, P2pCreatedCallback created,
                                           P2pTaskInfoCallback task_info, std::int64_t user_data) = 0;  // 4
    virtual void lirrap2p_control_task(std::uint64_t task_id, eTaskOperation operation, P2pResultCallback done,
                                       std::int64_t user_data) = 0;                                // 5
    virtual void lirrap2p_get_tasks_info(std::uint64_t task_id, P2pTaskInfoCallback task_info,
                                         std::int64_t user_data) = 0;                              // 6
    virtual void lirrap2p_set_param(std::int32_t id, const char* value) = 0;                       // 7
    virtual void lirrap2p_set_task_param(std::uint64_t task_id, std::int32_t id, const char* value) = 0;  // 8
    // The buffer stays the library's until the next call on this thread.
    virtual void lirrap2p_get_task_param(std::uint64_t task_id, std::int32_t id, char** buffer,
                                         std::int32_t* length) = 0;                                // 9
    virtual void lirrap2p_get_task_param_async(std::uint64_t task_id, std::int32_t id, P2pParamCallback done,
                                               std::int64_t user_data) = 0;                        // 10
    virtual void lirrap2p_get_param(std::int32_t id, char** buffer, std::int32_t* length) = 0;     // 11
    virtual void lirrap2p_get_param_async(std::int32_t id, P2pParamCallback done, std::int64_t user_data) = 0;  // 12
    virtual void lirrap2p_add_rapid_upload_file(const _st_RapidUploadInfo* info) = 0;              // 13
    virtual std::int32_t lirrap2p_unit() = 0;                                                      // 14
    virtual const char* lirrap2p_get_sdk_version() = 0;                                            // 15
    virtual std::uint32_t lirrap2p_get_speed_limit() = 0;                                          // 16
    virtual std::uint16_t lirrap2p_get_httpserver_port() = 0;                                      // 17
    // Where task-info answers go that the engine sends without a request.
    virtual void set_get_task_info_callback(P2pTaskInfoCallback task_info) = 0;                    // 18
    virtual std::int32_t tessik_init_func(std::int64_t handle, tessik::tessik_init_param param) = 0;  // 19
    virtual std::int32_t tessik_cleanup_func(std::int64_t handle) = 0;                             // 20
    virtual std::int32_t tessik_get_torrent_func(std::int64_t handle, const char* hash,
                                                 tessik::tessik_torrent_info* info) = 0;           // 21
    virtual std::int32_t tessik_get_torrent_file_func(std::int64_t handle, const char* hash, std::int32_t index,
                                                      tessik::tessik_file_info* info) = 0;         // 22
    virtual std::int32_t tessik_add_torrent_func(std::int64_t handle, const char* source, std::int32_t count,
                                                 const bool* wanted, const tessik::tessik_file_priority* priorities,
                                                 char* hash) = 0;                                  // 23
    virtual std::int32_t tessik_remove_torrent_func(std::int64_t handle, const char* hash, bool with_files) = 0;  // 24
    virtual std::int32_t tessik_want_torrent_file_func(std::int64_t handle, const char* hash, std::int32_t index,
                                                       bool wanted) = 0;                           // 25
    virtual std::int32_t tessik_remove_torrent_file_func(std::int64_t handle, const char* hash,
                                                         std::int32_t index) = 0;                  // 26
    // The value's length plus one, negated, when size is too small (the library's own rule).
    virtual std::int32_t tessik_get_param_func(std::int64_t handle, tessik::tessik_param_key key, char* buffer,
                                               std::int32_t size) = 0;                             // 27
    virtual std::int32_t tessik_set_param_func(std::int64_t handle, tessik::tessik_param_key key,
                                               const char* value) = 0;                             // 28
    virtual std::int64_t lirrap2p_load_tessik_func() = 0;                                          // 29
    virtual std::int32_t lirrap2p_load_tessik_release_tessik(std::int64_t handle) = 0;             // 30
    virtual std::int32_t tessik_start_torrent(std::int64_t handle, const char* hash) = 0;          // 31
    virtual void lirrap2p_ping(std::uint64_t sequence, P2pPingCallback reply, void* user_data) = 0;  // 32
};

// Service 1003: text recognition.
class AIEngineManager {
public:
    virtual ~AIEngineManager() = default;
    virtual std::int32_t aiengine_init() = 0;
    virtual std::int32_t aiengine_uninit() = 0;
    // 0 when accepted and *cookie written; the result comes once, later, on a library thread.
    virtual std::int32_t aiengine_ocr(const char* image_path, bool flag_a, bool flag_b, std::int32_t* cookie,
                                      OcrResultCallback done) = 0;
};

// Service 1004: speech capture and recognition.
class AsrManager {
public:
    virtual ~AsrManager() = default;
    virtual std::int32_t asr_init(AsrNotifyCallback notify) = 0;
    virtual std::int32_t asr_uninit() = 0;
    virtual std::int32_t asr_start(const char* text) = 0;
    virtual std::int32_t asr_stop() = 0;
};

}  // namespace plugin

QLM_EXPORT std::int32_t plugin_sdk_init(const char* json, PluginSDKLogCallback log,
                                        PluginSDKStatisticCallback statistic, PluginSDKCommonEventCallback event);
QLM_EXPORT std::int32_t plugin_sdk_uninit();
QLM_EXPORT std::int32_t plugin_sdk_login(const char* json);
QLM_EXPORT std::int32_t plugin_sdk_logout();
QLM_EXPORT std::int32_t plugin_sdk_set_common_param(const char* json);
// Fills path with the folder of that offline bundle; 2 when there is none.
QLM_EXPORT std::int32_t plugin_sdk_get_offline_bundle_path(std::int32_t bundle_type, std::string& path);
// Writes the service's packet, or leaves *packet as it is when the service is not running.
QLM_EXPORT std::int32_t plugin_sdk_get_plugin_service(std::int32_t service_id, base::Packet** packet);

// Where the library finds its plugin host program: beside the library itself.
#define QLM_HOST_PROGRAM "qlm_plugin_host"
