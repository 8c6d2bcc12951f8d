#include "base/util/file_helpers.h"

#include <fstream>
#include <vector>

#include <boost/filesystem.hpp>

#include "base/internal_log.h"
#include "base/platform/app_folders.h"
#include "base/platform/text_conversion.h"

namespace base {
namespace util {

namespace fs = boost::filesystem;

namespace {
constexpr uintmax_t kMaxFileData = 64u << 20;
}  // namespace

bool is_file_exist(const std::string& path) {
    boost::system::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status)) {
        return true;
    }
    if (status.type() == fs::file_not_found) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "is_file_exist file[%s] not exist", path.c_str());
    } else {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "is_file_exist exception[%s][%s]", ec.message().c_str(), path.c_str());
    }
    return false;
}

int make_sure_path_exists(const std::string& path) {
    if (path.empty()) {
        return 2;
    }
    boost::system::error_code ec;
    if (fs::exists(path, ec)) {
        return 0;
    }
    fs::create_directories(path, ec);
    if (ec) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "make_sure_path_exists error %s", ec.message().c_str());
        return 2;
    }
    return 0;
}

int create_zero_file(const std::string& path) {
    try {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "create_zero_file %s failed", path.c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "create_zero_file error %s", e.what());
        return 2;
    }
}

std::string get_file_data(const std::string& path) {
    try {
        if (!fs::exists(path)) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_file_data, File not found: %s", path.c_str());
            return std::string();
        }
        const uintmax_t size = fs::file_size(path);
        if (size == 0) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_file_data, File size is zero: %s", path.c_str());
            return std::string();
        }
        if (size > kMaxFileData) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_file_data, File size is too large: %s", path.c_str());
            return std::string();
        }
        std::ifstream in(path, std::ios::binary);
        std::string data(static_cast<size_t>(size), '\0');
        if (!in.read(&data[0], static_cast<std::streamsize>(size))) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_file_data error exception[%s]", "short read");
            return std::string();
        }
        return data;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_file_data error exception[%s]", e.what());
        return std::string();
    }
}

int get_unique_file_path(const std::string& wanted, std::string& free_path) {
    if (wanted.empty()) {
        return 1;
    }
    const char separator = base::platform::get_local_path_seperator();
    const size_t slash = wanted.rfind(separator);
    const std::string folder = slash == std::string::npos ? std::string() : wanted.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? wanted : wanted.substr(slash + 1);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string candidate = wanted;
    for (uint64_t n = 1; is_file_exist(candidate); ++n) {
        candidate = folder + stem + " (" + std::to_string(n) + ")" + extension;
    }
    free_path = candidate;
    return 0;
}

std::string get_sync_log_location() {
    return base::platform::get_app_cache_data_dir() + base::platform::get_local_path_seperator() + "AppData";
}

std::string get_shell_mark_file_path(const std::string& path) {
    BASE_CHECK(!path.empty());
    return std::string();
}

int save_shell_mark_zero_file(const std::string& path) { return BASE_CHECK(!path.empty()) ? 1 : 7; }

int clear_shell_mark_zero_file(const std::string& path) { return BASE_CHECK(!path.empty()) ? 1 : 7; }

}  // namespace util
}  // namespace base
