#include "standins/qlm/host/asr_server.h"

#include "standins/qlm/qlm_plugin_sdk.h"

namespace qlmhost {

void AsrServer::asr_init(asr_initCallback callback) { callback(PLUGIN_SDK_OK); }

void AsrServer::asr_uninit(asr_uninitCallback callback) { callback(PLUGIN_SDK_OK); }

void AsrServer::asr_start_recognition(const std::string&, asr_start_recognitionCallback callback) {
    if (_callback.is_connected()) {
        _callback->on_asr_result(plugin::mojom::SPEECHCAPTURENOTIFY::SPEECHCAPTUREEVENT_ERR, "unavailable");
    }
    callback(PLUGIN_SDK_NOT_SUPPORTED);
}

void AsrServer::asr_stop_recognition(asr_stop_recognitionCallback callback) { callback(PLUGIN_SDK_OK); }

void AsrServer::set_asr_callback(ipc::PendingRemote<plugin::mojom::AsrCallback> callback) {
    _callback.bind(std::move(callback), _loop);
}

}  // namespace qlmhost
