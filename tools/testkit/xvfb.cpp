#include "tools/testkit/xvfb.h"

#include <cctype>
#include <chrono>

#include "tools/testkit/wait_until.h"

namespace testkit {

Xvfb::Xvfb(const std::string& screen) {
    const std::string program = find_program("Xvfb");
    if (program.empty()) {
        return;
    }
    const std::string log = _box.file("xvfb.log");
    // -displayfd 1: the server chooses a free display and writes its number to its output.
    _server = std::make_unique<ChildProcess>(
        std::vector<std::string>{program, "-displayfd", "1", "-screen", "0", screen, "-nolisten",
                                 "tcp", "+extension", "GLX", "-noreset"},
        log);
    std::string number;
    wait_until(
        [&] {
            // The number stands alone on its line; other output may come before it.
            const std::string text = read_file(log);
            size_t start = 0;
            for (size_t end = text.find('\n'); end != std::string::npos;
                 start = end + 1, end = text.find('\n', start)) {
                const std::string line = text.substr(start, end - start);
                bool digits = !line.empty();
                for (char c : line) {
                    digits = digits && std::isdigit(static_cast<unsigned char>(c));
                }
                if (digits) {
                    number = line;
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(20));
    if (!number.empty()) {
        _display = ":" + number;
    }
}

Xvfb::~Xvfb() {
    if (_server) {
        _server->stop();
    }
}

}  // namespace testkit
