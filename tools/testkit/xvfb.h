#pragma once

#include <memory>
#include <string>

#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"

namespace testkit {

// A private X server (Xvfb with GLX) on a display number it picks itself; stopped when the
// object goes. display() is ":N", empty when the server did not come up.
class Xvfb {
public:
    explicit Xvfb(const std::string& screen = "1024x768x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return !_display.empty(); }
    const std::string& display() const { return _display; }

private:
    Sandbox _box{"xvfb"};
    std::unique_ptr<ChildProcess> _server;
    std::string _display;
};

}  // namespace testkit
