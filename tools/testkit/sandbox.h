#pragma once

#include <string>

namespace testkit {

// A fresh folder per test, removed with everything in it when the object goes.
class Sandbox {
public:
    explicit Sandbox(const std::string& prefix = "cumbrel");
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& path() const { return _path; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;
    // Writes text to a file below the sandbox, creating its folders.
    std::string write(const std::string& relative, const std::string& content) const;

private:
    std::string _path;
};

std::string read_file(const std::string& path);

}  // namespace testkit
