#pragma once

#include <memory>
#include <mutex>

#include "platform/ipc/receiver.h"
#include "pluginsystem/solution/mojom/asr_mojom.h"
#include "standins/qlm/qlm_plugin_sdk.h"
#include "standins/qlm/service_connection.h"

namespace qlm {

// Service 1004 on the library's side. Notifications of the plugin host reach the function
// given to asr_init on the library's thread.
class AsrClient : public plugin::AsrManager, public plugin::mojom::AsrCallback {
public:
    AsrClient();
    ~AsrClient() override;

    std::int32_t asr_init(plugin::AsrNotifyCallback notify) override;
    std::int32_t asr_uninit() override;
    std::int32_t asr_start(const char* text) override;
    std::int32_t asr_stop() override;

    ServiceConnection<plugin::mojom::AsrServer>& connection() { return _connection; }
    // Drops the notification receiver; call on the loop before the loop stops.
    void close_callback();

private:
    void on_asr_result(plugin::mojom::SPEECHCAPTURENOTIFY notify, const std::string& text) override;

    ServiceConnection<plugin::mojom::AsrServer> _connection;
    std::mutex _mutex;
    plugin::AsrNotifyCallback _notify = nullptr;
    std::unique_ptr<ipc::Receiver<plugin::mojom::AsrCallback>> _receiver;
};

}  // namespace qlm
