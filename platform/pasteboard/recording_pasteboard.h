#pragma once

#include <functional>
#include <mutex>

#include "platform/pasteboard/pasteboard.h"

namespace platform {
namespace pasteboard {

// A pasteboard that tests fill and watch: each put raises the change count.
class RecordingPasteboard : public Pasteboard {
public:
    long change_count() override;
    std::vector<std::string> types() override;
    bool read_string(std::string& text) override;

    // New content offered as plain text.
    void put_text(const std::string& text);
    // New content offered only as these types (no text).
    void put_types(std::vector<std::string> types);
    // Runs inside read_string, before it answers (a test can throw or change the content).
    void on_read(std::function<void()> hook);
    int reads() const;

private:
    mutable std::mutex _mutex;
    long _count = 0;
    std::vector<std::string> _types;
    std::string _text;
    bool _has_text = false;
    std::function<void()> _on_read;
    int _reads = 0;
};

}  // namespace pasteboard
}  // namespace platform
