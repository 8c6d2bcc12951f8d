#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/platform/desktop_backend.h"

namespace desktop_test {

// Keeps every request as a line instead of starting a file manager or a program.
class RecordingDesktopBackend : public base::platform::DesktopBackend {
public:
    bool answer = true;
    std::vector<std::vector<std::string>> calls;

    bool reveal(const std::vector<std::string>& paths) override { return record("reveal", paths); }
    bool open_with(const std::string& file, const std::vector<std::string>& command) override {
        std::vector<std::string> call = {file};
        call.insert(call.end(), command.begin(), command.end());
        return record("open_with", call);
    }
    bool set_folder_icon(const std::string& folder, const std::string& icon) override {
        return record("icon", {folder, icon});
    }
    bool print_image(const std::string& path, bool landscape) override {
        return record("print", {path, landscape ? "landscape" : "portrait"});
    }

private:
    bool record(const std::string& what, std::vector<std::string> args) {
        std::lock_guard<std::mutex> lock(_mutex);
        args.insert(args.begin(), what);
        calls.push_back(std::move(args));
        return answer;
    }
    std::mutex _mutex;
};

}  // namespace desktop_test
