#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pluginsystem/solution/mojom/ai_engine_mojom.h"

namespace qlmhost {

// Text recognition with Tesseract (English). Each request runs on a thread of its own with
// an engine of its own, so requests overlap; the reply goes back from that thread.
class AIEngineServer : public plugin::mojom::AIEngineServer {
public:
    AIEngineServer() = default;
    ~AIEngineServer() override;

    void aiengine_init(aiengine_initCallback callback) override;
    void aiengine_uninit(aiengine_uninitCallback callback) override;
    void aiengine_ocr(const std::string& image_path, bool ocr_flag_a, bool ocr_flag_b, int64_t cookie,
                      aiengine_ocrCallback callback) override;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex _mutex;
    std::vector<Worker> _workers;
};

}  // namespace qlmhost
