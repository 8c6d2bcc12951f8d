#pragma once

#include <memory>

#include "platform/ipc/remote.h"
#include "pluginsystem/solution/mojom/asr_mojom.h"

namespace qlmhost {

// Speech: there is no recogniser on this platform. The service starts and stops, and every
// capture answers "unavailable" as a notification and a refusal. Lives on the IPC loop.
class AsrServer : public plugin::mojom::AsrServer {
public:
    explicit AsrServer(std::shared_ptr<ipc::MessageLoop> loop) : _loop(std::move(loop)) {}

    void asr_init(asr_initCallback callback) override;
    void asr_uninit(asr_uninitCallback callback) override;
    void asr_start_recognition(const std::string& request_text, asr_start_recognitionCallback callback) override;
    void asr_stop_recognition(asr_stop_recognitionCallback callback) override;
    void set_asr_callback(ipc::PendingRemote<plugin::mojom::AsrCallback> callback) override;

private:
    std::shared_ptr<ipc::MessageLoop> _loop;
    ipc::Remote<plugin::mojom::AsrCallback> _callback;
};

}  // namespace qlmhost
