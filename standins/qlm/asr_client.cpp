#include "standins/qlm/asr_client.h"

#include "standins/qlm/sync_call.h"

namespace qlm {
namespace {

template <typename Send>
std::int32_t call_result(const ServiceConnection<plugin::mojom::AsrServer>& connection, Send send) {
    auto remote = connection.remote();
    if (!remote) return PLUGIN_SDK_NO_COMPONENT;
    auto answer = call_sync<std::int32_t>(connection.loop(), [&](auto reply) { send(*remote, std::move(reply)); });
    return answer ? std::get<0>(*answer) : PLUGIN_SDK_FAILED;
}

}  // namespace

AsrClient::AsrClient() = default;
AsrClient::~AsrClient() = default;

void AsrClient::close_callback() {
    std::lock_guard<std::mutex> lock(_mutex);
    _receiver.reset();
}

std::int32_t AsrClient::asr_init(plugin::AsrNotifyCallback notify) {
    auto remote = _connection.remote();
    if (!remote) return PLUGIN_SDK_NO_COMPONENT;
    auto loop = _connection.loop();
    std::unique_ptr<ipc::Receiver<plugin::mojom::AsrCallback>> receiver;
    ipc::PendingRemote<plugin::mojom::AsrCallback> pending;
    ipc::run_and_wait(loop, [&] {
        receiver = std::make_unique<ipc::Receiver<plugin::mojom::AsrCallback>>(this);
        pending = receiver->bind_new_pipe_and_pass_remote(loop);
    });
    if (!pending.is_valid()) return PLUGIN_SDK_FAILED;
    (*remote)->set_asr_callback(std::move(pending));
    const std::int32_t code =
        call_result(_connection, [](auto& r, auto reply) { r->asr_init(std::move(reply)); });
    std::unique_ptr<ipc::Receiver<plugin::mojom::AsrCallback>> old;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (code == PLUGIN_SDK_OK) _notify = notify;
        old = std::move(_receiver);
        _receiver = std::move(receiver);
    }
    // Receivers end on their loop.
    if (old) loop->post_task([doomed = std::shared_ptr<ipc::Receiver<plugin::mojom::AsrCallback>>(std::move(old))] {});
    return code;
}

std::int32_t AsrClient::asr_uninit() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _notify = nullptr;
    }
    return call_result(_connection, [](auto& r, auto reply) { r->asr_uninit(std::move(reply)); });
}

std::int32_t AsrClient::asr_start(const char* text) {
    const std::string request = text == nullptr ? std::string() : std::string(text);
    return call_result(_connection,
                       [&](auto& r, auto reply) { r->asr_start_recognition(request, std::move(reply)); });
}

std::int32_t AsrClient::asr_stop() {
    return call_result(_connection, [](auto& r, auto reply) { r->asr_stop_recognition(std::move(reply)); });
}

void AsrClient::on_asr_result(plugin::mojom::SPEECHCAPTURENOTIFY notify, const std::string& text) {
    plugin::AsrNotifyCallback callback;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        callback = _notify;
    }
    if (callback) callback(static_cast<plugin::SPEECHCAPTURENOTIFY>(notify), text.c_str());
}

}  // namespace qlm
