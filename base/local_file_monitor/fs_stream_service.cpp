#include "base/local_file_monitor/fs_stream_service.h"

#include "base/internal_log.h"

namespace base {

int FSStreamService::start(std::unique_ptr<platform::fsevents::EventStream> stream, const std::string& root,
                           double latency_seconds, platform::fsevents::EventCallback callback) {
    if (!BASE_CHECK(stream != nullptr)) {
        return 7;
    }
    std::unique_ptr<platform::fsevents::EventStream> old;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        old = std::move(_stream);
    }
    if (old) {
        old->stop();
    }
    const int error = stream->start(root, latency_seconds, std::move(callback));
    if (error != 0) {
        return error;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _stream = std::move(stream);
    return 0;
}

BrowserCode FSStreamService::stop() {
    std::unique_ptr<platform::fsevents::EventStream> stream;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        stream = std::move(_stream);
    }
    if (stream) {
        internal_log(LOG_NOTICE, BASE_LOG_TAGS, "FSStreamService stop run loop");
        stream->stop();
    }
    return 0;
}

bool FSStreamService::is_running() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _stream != nullptr && _stream->is_running();
}

}  // namespace base
