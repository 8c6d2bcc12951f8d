#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace pasteboard {

// The type name under which a pasteboard offers plain UTF-8 text.
constexpr const char* kPlainTextType = "UTF8_STRING";

// The system clipboard as the kernel sees it. Implementations lock for themselves: any thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Grows with every new content put on the clipboard.
    virtual long change_count() = 0;
    // The types the current content is offered as; empty when there is none.
    virtual std::vector<std::string> types() = 0;
    // The content as UTF-8 text; false when it is not offered as text.
    virtual bool read_string(std::string& text) = 0;
};

// The CLIPBOARD selection of an X display (":N"; empty: $DISPLAY). Null when no display can
// be opened.
std::shared_ptr<Pasteboard> make_x11_pasteboard(const std::string& display = std::string());

}  // namespace pasteboard
}  // namespace platform
