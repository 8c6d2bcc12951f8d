#include "platform/pasteboard/recording_pasteboard.h"

#include <utility>

namespace platform {
namespace pasteboard {

long RecordingPasteboard::change_count() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _count;
}

std::vector<std::string> RecordingPasteboard::types() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _types;
}

bool RecordingPasteboard::read_string(std::string& text) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_reads;
        hook = _on_read;
    }
    if (hook) {
        hook();
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_has_text) {
        return false;
    }
    text = _text;
    return true;
}

void RecordingPasteboard::put_text(const std::string& text) {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_count;
    _types = {kPlainTextType, "text/plain;charset=utf-8"};
    _text = text;
    _has_text = true;
}

void RecordingPasteboard::put_types(std::vector<std::string> types) {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_count;
    _types = std::move(types);
    _text.clear();
    _has_text = false;
}

void RecordingPasteboard::on_read(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(_mutex);
    _on_read = std::move(hook);
}

int RecordingPasteboard::reads() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _reads;
}

}  // namespace pasteboard
}  // namespace platform
