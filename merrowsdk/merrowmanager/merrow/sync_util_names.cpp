// Path joins below a sync root and the name rules of the upload.
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <openssl/evp.h>

#include "base/platform/platform_finder.h"
#include "base/platform/system_facts.h"
#include "base/util/cookie_domain.h"
#include "merrowsdk/base/internal_log.h"
#include "merrowsdk/base/platform_api.h"
#include "merrowsdk/base/util.h"
#include "merrowsdk/merrowmanager/merrow/sync_dir_info.h"
#include "merrowsdk/merrowmanager/merrow/sync_util.h"

namespace merrow {
namespace syncutil {

namespace {

namespace fs = boost::filesystem;

constexpr char kForbidden[] = "/\\:*?\"<>|";
const std::string kWorkspacePrefix = "/_zdx_.workspace/";

bool is_forbidden(char c) { return std::strchr(kForbidden, c) != nullptr && c != '\0'; }

std::vector<std::string> pieces(const std::string& path) {
    std::vector<std::string> out;
    std::string piece;
    for (const char c : path) {
        if (c == base::platform::get_local_path_seperator()) {
            if (!piece.empty()) {
                out.push_back(piece);
            }
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) {
        out.push_back(piece);
    }
    return out;
}

// A path is below the root when it begins with it followed by a separator (or the root
// ends in one).
bool strictly_below(const std::string& root, const std::string& path) {
    if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0) {
        return false;
    }
    return root.back() == '/' || path[root.size()] == '/';
}

bool is_directory(const std::string& path) {
    boost::system::error_code error;
    return fs::is_directory(path, error);
}

bool exists(const std::string& path) {
    boost::system::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Moves one element; false with the log line of the caller's name on failure.
bool move_element(const char* function, const fs::path& from, const fs::path& to) {
    boost::system::error_code error;
    base::platform::rename_file(from.string(), to.string(), error);
    if (error) {
        internal_log(SDK_LOG_ERROR, "%s rename_file fail error_code=%d error_msg=%s", function, error.value(),
                     error.message().c_str());
        return false;
    }
    return true;
}

std::string trimmed_name(std::string name, bool directory) {
    while (!name.empty()) {
        if (name.back() == ' ') {
            name.pop_back();
        } else if (!directory && name.back() == '.') {
            name.pop_back();
        } else {
            break;
        }
    }
    return name;
}

}  // namespace

int get_workspace_relative_path(const std::string& server_path, std::string& relative) {
    if (server_path.size() <= kWorkspacePrefix.size() || server_path.compare(0, kWorkspacePrefix.size(), kWorkspacePrefix) != 0) {
        return 1;
    }
    relative = server_path.substr(kWorkspacePrefix.size());
    return 0;
}

int get_absolute_local_file_path(const std::string& server_path, std::string& local_path) {
    std::string root;
    util::load_sync_dir_info(root);
    if (!MERROW_CHECK(!root.empty())) {
        return 1;
    }
    // Only a server path whose every part is a plain name may become a local path.
    for (const auto& part : pieces(server_path)) {
        if (part == "." || part == ".." || part.find('\0') != std::string::npos) {
            return 1;
        }
    }
    if (server_path.empty() || server_path.find("//") != std::string::npos || server_path.find('\0') != std::string::npos) {
        return 1;
    }
    const std::string candidate = base::platform::generate_entprise_local_path(root, server_path);
    if (!strictly_below(root, candidate)) {
        return 1;
    }
    local_path = candidate;
    return 0;
}

bool has_special_character(const std::string& path) {
    for (const auto& part : pieces(path)) {
        for (const char c : part) {
            if (is_forbidden(c)) {
                return true;
            }
        }
    }
    return false;
}

bool has_return_character(const std::string& name) { return name.find('\n') != std::string::npos; }

bool suffix_is_space_character(const std::string& path) {
    for (const auto& part : pieces(path)) {
        const auto last = static_cast<unsigned char>(part.back());
        if (last < 0x80 && std::isspace(last)) {
            return true;
        }
    }
    return false;
}

bool has_4bytes_character(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xF8) == 0xF0) {
            return true;
        }
        if (byte < 0x80) {
            i += 1;
        } else if ((byte & 0xE0) == 0xC0) {
            i += 2;
        } else if ((byte & 0xF0) == 0xE0) {
            i += 3;
        } else {
            return false;
        }
    }
    return false;
}

int trim_trailing_specific_character_in_path(const std::string& root, const std::string& path, bool& changed) {
    changed = false;
    const fs::path top(root);
    fs::path current(path);
    // Only elements below the sync root: the root and what lies above it are not ours.
    while (!current.empty() && strictly_below(top.string(), current.string())) {
        const std::string name = current.filename().string();
        const std::string trimmed = trimmed_name(name, is_directory(current.string()));
        if (trimmed == name) {
            current = current.parent_path();
            continue;
        }
        changed = true;
        const fs::path target = current.parent_path() / trimmed;
        if (trimmed.empty() || exists(target.string())) {
            return 2;
        }
        if (!move_element("trim_trailing_specific_character_in_path", current, target)) {
            return 2;
        }
        current = target;
    }
    return 0;
}

int replace_specific_character_in_path(const std::string& root, const std::string& path) {
    if (path.compare(0, root.size(), root) != 0) {
        return 2;
    }
    const fs::path top(root);
    fs::path current(path);
    while (!current.empty()) {
        if (top.compare(current) >= 0) {
            return 0;
        }
        std::string name = current.filename().string();
        bool renamed = false;
        for (char& c : name) {
            if (is_forbidden(c)) {
                c = '_';
                renamed = true;
            }
        }
        if (!renamed) {
            current = current.parent_path();
            continue;
        }
        const fs::path target = current.parent_path() / name;
        if (exists(target.string())) {
            return 2;
        }
        if (!move_element("replace_specific_character_in_path", current, target)) {
            return 2;
        }
        current = current.parent_path();
    }
    return 0;
}

int make_sure_file_path_exists(const std::string& folder) { return make_sure_path_exists(folder); }

int get_file_suffix(const std::string& name, std::string& suffix) {
    suffix.clear();
    if (!MERROW_CHECK(!name.empty())) {
        return 1;
    }
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) {
        return 1;
    }
    if (!MERROW_CHECK(dot + 1 < name.size())) {
        return 1;
    }
    suffix = base::util::to_lower_utf8(name.substr(dot + 1));
    return 0;
}

int get_file_md5(const std::string& path, std::string& md5) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return 2;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        return 2;
    }
    std::vector<char> buffer(8192);
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = file.gcount();
        if (got > 0 && EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) {
            return 2;
        }
    }
    if (file.bad()) {
        return 2;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return 2;
    }
    md5 = base::util::to_lower_hex_string(digest, length);
    return 0;
}

int generate_conflict_file_name(const std::string& name, std::string& out, const std::string& tag, bool pattern) {
    if (name.empty()) {
        return 7;
    }
    const auto dot = name.rfind('.');
    const auto separator = name.rfind(base::platform::get_local_path_seperator());
    const bool has_extension = dot != std::string::npos &&
                               (separator == std::string::npos ? dot > 0 : dot > separator + 1);
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot + 1) : std::string();
    std::string user = base::platform::get_user_name();
    boost::replace_all(user, "*", "-");
    const std::string label = tag.empty() ? std::string("冲突文件") : tag;
    if (pattern) {
        out = (boost::format("%1%_%2%_%3%_.*") % stem % label % user).str();
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[16];
        std::strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &local);
        out = (boost::format("%1%_%2%_%3%_%4%") % stem % label % user % stamp).str();
    }
    if (!extension.empty()) {
        out += "." + extension;
    }
    return 0;
}

int update_system_entrance(const std::string& old_path, const std::string& new_path) {
    update_normal_sidebar_entrance(old_path, new_path);
    update_normal_desktop_entrance(old_path, new_path);
    update_normal_local_entrance(old_path, new_path);
    update_normal_quick_entrance(old_path, new_path);
    return 0;
}

int update_normal_sidebar_entrance(const std::string& old_path, const std::string& new_path) {
    bool enabled = false;
    base::util::get_personal_setting_value_by_key("OtherSetting", "workspace_side_bar", enabled);
    base::platform::set_side_bar(old_path, false);
    if (enabled) {
        base::platform::set_side_bar(new_path, true);
    }
    return 0;
}

int update_normal_desktop_entrance(const std::string& old_path, const std::string& new_path) {
    bool enabled = false;
    base::util::get_personal_setting_value_by_key("OtherSetting", "workspace_desktop_alias", enabled);
    base::platform::set_desktop_alias(old_path, false);
    if (enabled) {
        base::platform::set_desktop_alias(new_path, true);
    }
    return 0;
}

int update_normal_local_entrance(const std::string& old_path, const std::string& new_path) {
    base::platform::refresh_folder_icon(old_path, new_path);
    return 0;
}

int update_normal_quick_entrance(const std::string& old_path, const std::string& new_path) {
    base::platform::refresh_quick_entrance(old_path, new_path);
    return 0;
}

}  // namespace syncutil
}  // namespace merrow
