#include <semaphore.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <boost/filesystem.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>

#include "base/bridge_names.h"
#include "base/internal_log.h"
#include "base/platform/file_text_helpers.h"
#include "base/platform/platform_library.h"
#include "base/platform/program_runner.h"
#include "base/platform/system_services.h"
#include "base/platform/text_conversion.h"
#include "base/util/digest.h"
#include "base/util/path_names.h"
#include "base/util/string_helpers.h"
#include "quayforge/core/kernel_utility.h"
#include "quayforge/core/utility_access.h"
#include "quayforge/utility/utility.h"
#include "quayforge/utility/workspace_utility.h"
#include "quayforge/weburl/web_url_manager.h"

namespace utility {
namespace {

std::string with_suffix(const std::string& path, const char* suffix) {
    return path.empty() ? std::string() : path + suffix;
}

bool ends_with_nocase(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(text[text.size() - tail.size() + i]);
        if (std::tolower(a) != std::tolower(static_cast<unsigned char>(tail[i]))) return false;
    }
    return true;
}

bool starts_with_nocase(const std::string& text, const char* head) {
    const std::size_t length = std::strlen(head);
    if (text.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(head[i])) return false;
    }
    return true;
}

}  // namespace

bool parse_int64(const std::string& text, std::int64_t& out, std::string* error) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) {
        if (error) *error = "bad lexical cast: source type value could not be interpreted as target";
        return false;
    }
    // Accumulate negatively so that INT64_MIN is reachable without overflow.
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9' || value < (INT64_MIN + (c - '0')) / 10) {
            if (error) *error = "bad lexical cast: source type value could not be interpreted as target";
            return false;
        }
        value = value * 10 - (c - '0');
    }
    if (!negative) {
        if (value == INT64_MIN) {
            if (error) *error = "bad lexical cast: source type value could not be interpreted as target";
            return false;
        }
        value = -value;
    }
    out = value;
    return true;
}

std::string get_file_upload_config_path(const std::string& local_path) {
    return with_suffix(local_path, ".tolmeralirra.uploading.cfg");
}

std::string get_file_download_config_path(const std::string& local_path) {
    return with_suffix(local_path, ".tmre");
}

std::string get_file_download_cache_file_path(const std::string& local_path) {
    return with_suffix(local_path, ".tolmeralirra.p.downloading");
}

std::string normalize_server_path(const std::string& server_path) {
    const std::size_t colon = server_path.find(':');
    if (colon == std::string::npos || colon == 0) return server_path;
    return server_path.substr(colon + 1);
}

BrowserCode get_file_type(const std::string& path, std::string& ext) {
    const std::string name = base::util::get_file_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) ext = name.substr(dot + 1);
    return 0;
}

BrowserCode get_non_collision_path(const std::string& path, std::int32_t& counter, std::string& out) {
    if (!BASE_CHECK(!path.empty())) return 7;
    std::string ext;
    (void)get_file_type(path, ext);
    if (!ext.empty()) ext = "." + ext;
    const std::string stem = path.substr(0, path.size() - ext.size());
    std::string suffix = counter > 0 ? "(" + std::to_string(counter) + ")" : std::string();
    std::string candidate;
    bool settled = false;
    while (counter < INT_MAX) {
        candidate = stem + suffix + ext;
        ++counter;
        suffix = "(" + std::to_string(counter) + ")";
        try {
            if (!boost::filesystem::exists(boost::filesystem::symlink_status(candidate))) {
                settled = true;
                break;
            }
        } catch (const std::exception& e) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_non_collision_path exception[%s]", e.what());
            settled = true;
            break;
        }
    }
    if (!settled) {
        (void)BASE_CHECK(false);
        return 1;
    }
    out = candidate;
    return 0;
}

BrowserCode get_accurate_local_path(const std::string& local_path, const std::string& server_path,
                                    std::string& out) {
    const std::size_t slash = local_path.rfind(base::platform::get_local_path_seperator());
    const std::string folder = slash == std::string::npos ? local_path : local_path.substr(0, slash + 1);
    const std::size_t last = server_path.rfind('/');
    const std::string name = last == std::string::npos ? server_path : server_path.substr(last + 1);
    out = folder + name;
    return 0;
}

BrowserCode get_file_info(const std::string& path, std::int64_t& mtime, std::int64_t& size) {
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_file_info stat %s failed with errno %d", path.c_str(), errno);
        return 1;
    }
    mtime = static_cast<std::int64_t>(facts.st_mtime);
    size = S_ISDIR(facts.st_mode) ? 0 : static_cast<std::int64_t>(facts.st_size);
    return 0;
}

bool is_torrent_file(const std::string& path) {
    if (path.empty()) return false;
    std::string text = path;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (!ends_with_nocase(text, ".torrent")) return false;
    struct stat facts {};
    return ::lstat(text.c_str(), &facts) == 0;
}

bool is_website(const std::string& text) {
    if (text.empty()) return false;
    for (const char* scheme : {"http://", "https://", "rtmp://", "rtsp://"}) {
        if (starts_with_nocase(text, scheme)) return true;
    }
    return starts_with_nocase(text, "p2p://") && text.find('|') == std::string::npos;
}

BrowserCode start_process(const std::string& program, const std::string& argument) {
    if (program.find("cumbrel_service") != std::string::npos) {
        // A bridge that was killed keeps its single-instance semaphore taken and its queue:
        // clear them under the names the bridge itself uses.
        ::sem_unlink(base::bridge_guard_name().c_str());
        base::platform::kill_process_by_path(program);
        boost::interprocess::message_queue::remove(base::bridge_queue_name().c_str());
    }
    std::vector<std::string> argv{program};
    if (!argument.empty()) argv.push_back(argument);
    if (!base::platform::start_program(argv)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "start_process[%s] error[%s]", program.c_str(),
                     "the program could not be started");
        return 1;
    }
    return 0;
}

BrowserCode start_cumbrel_service_process(const std::string& argument) {
    return start_process(base::platform::get_current_librray_path() + "cumbrel_service", argument);
}

BrowserCode get_sync_status_cache_db_name(const std::string& space_path, std::int64_t uk, std::string& out) {
    if (space_path.empty() || uk <= 0) return 1;
    const std::string key = base::util::to_lower_utf8(space_path) + "|" + std::to_string(uk);
    const std::string digest = base::util::md5(key);
    if (digest.empty()) return 1;
    out = "S" + digest + ".db";
    return 0;
}

BrowserCode mas_move_sync_status_db(const std::string& source_folder, const std::string& target_folder) {
    auto table = get_web_url_manager();
    if (!BASE_CHECK(table)) return 1;
    std::int64_t uk = 0;
    std::string error;
    if (!parse_int64(table->get_uk(), uk, &error)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "mas_move_sync_status_db exception[%s]", error.c_str());
        return 1;
    }
    std::string name;
    if (get_sync_status_cache_db_name(tolmera::workspace::utility::kWorkspaceRoot, uk, name) != 0) return 1;
    const std::string source = source_folder + name;
    const std::string target = target_folder + name;
    try {
        namespace fs = boost::filesystem;
        if (!fs::exists(target_folder)) (void)create_dir(target_folder);
        if (!fs::exists(source)) return 0;
        boost::system::error_code copy_error;
        fs::copy_file(source, target, fs::copy_option::fail_if_exists, copy_error);
        if (copy_error) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "mas_move_sync_status_db exception[%s]",
                         copy_error.message().c_str());
            return 1;
        }
        fs::remove_all(source);
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "mas_move_sync_status_db exception[%s]", e.what());
        return 1;
    }
}

BrowserCode get_lirrabrowser_proxy(std::int32_t&, std::string&, std::int32_t&) {
    return 8;
}

BrowserCode set_lirrabrowser_proxy(std::int32_t, const std::string&, std::int32_t) {
    return 1;
}

}  // namespace utility
