#include "standins/qlm/host/ai_engine_server.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

#include "standins/qlm/qlm_plugin_sdk.h"

namespace qlmhost {
namespace {

// Result error codes of this engine.
constexpr int32_t kOcrOk = 0;
constexpr int32_t kOcrNoEngine = 1;
constexpr int32_t kOcrUnreadable = 2;
constexpr int32_t kOcrTooLarge = 3;
// Pictures above this many pixels are refused rather than tying the engine up.
constexpr long long kMaxPixels = 50LL * 1000 * 1000;

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};

std::unique_ptr<tesseract::TessBaseAPI> make_engine() {
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
    return engine;
}

std::string trimmed(const char* text) {
    std::string value = text == nullptr ? std::string() : std::string(text);
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ' || value.back() == '\r')) value.pop_back();
    return value;
}

plugin::mojom::OcrResult recognise(const std::string& path) {
    plugin::mojom::OcrResult result;
    std::unique_ptr<Pix, PixDeleter> image(pixRead(path.c_str()));
    if (!image) {
        result.error_code = kOcrUnreadable;
        return result;
    }
    if (static_cast<long long>(pixGetWidth(image.get())) * pixGetHeight(image.get()) > kMaxPixels) {
        result.error_code = kOcrTooLarge;
        return result;
    }
    auto engine = make_engine();
    if (!engine) {
        result.error_code = kOcrNoEngine;
        return result;
    }
    engine->SetImage(image.get());
    if (engine->Recognize(nullptr) != 0) {
        result.error_code = kOcrUnreadable;
        return result;
    }
    std::unique_ptr<tesseract::ResultIterator> it(engine->GetIterator());
    const auto level = tesseract::RIL_TEXTLINE;
    if (it) {
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
            std::unique_ptr<char[]> text(it->GetUTF8Text(level));
            const std::string line = trimmed(text.get());
            if (line.empty()) continue;
            plugin::mojom::Box box;
            box.top_left = plugin::mojom::Point(left, top);
            box.top_right = plugin::mojom::Point(right, top);
            box.bottom_right = plugin::mojom::Point(right, bottom);
            box.bottom_left = plugin::mojom::Point(left, bottom);
            result.boxes.push_back(box);
            result.texts.push_back(line);
        } while (it->Next(level));
    }
    result.error_code = kOcrOk;
    return result;
}

}  // namespace

AIEngineServer::~AIEngineServer() {
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        workers.swap(_workers);
    }
    for (auto& worker : workers) worker.thread.join();
}

void AIEngineServer::aiengine_init(aiengine_initCallback callback) {
    callback(make_engine() ? PLUGIN_SDK_OK : PLUGIN_SDK_NO_COMPONENT);
}

void AIEngineServer::aiengine_uninit(aiengine_uninitCallback callback) { callback(PLUGIN_SDK_OK); }

void AIEngineServer::aiengine_ocr(const std::string& image_path, bool, bool, int64_t cookie,
                                  aiengine_ocrCallback callback) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Finished workers are joined as new requests come.
    for (auto it = _workers.begin(); it != _workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = _workers.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([image_path, cookie, callback, done] {
        callback(cookie, recognise(image_path));
        *done = true;
    });
    _workers.push_back(Worker{std::move(thread), done});
}

}  // namespace qlmhost
