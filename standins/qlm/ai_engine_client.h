#pragma once

#include <atomic>

#include "pluginsystem/solution/mojom/ai_engine_mojom.h"
#include "standins/qlm/qlm_plugin_sdk.h"
#include "standins/qlm/service_connection.h"

namespace qlm {

// Service 1003 on the library's side: OCR requests go to the plugin host's AI engine server.
class AIEngineClient : public plugin::AIEngineManager {
public:
    std::int32_t aiengine_init() override;
    std::int32_t aiengine_uninit() override;
    std::int32_t aiengine_ocr(const char* image_path, bool flag_a, bool flag_b, std::int32_t* cookie,
                              plugin::OcrResultCallback done) override;

    ServiceConnection<plugin::mojom::AIEngineServer>& connection() { return _connection; }

private:
    ServiceConnection<plugin::mojom::AIEngineServer> _connection;
    std::atomic<std::int32_t> _next_cookie{0};
};

}  // namespace qlm
