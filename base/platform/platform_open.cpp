#include "base/platform/platform_open.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <boost/filesystem.hpp>

#include "base/internal_log.h"
#include "base/platform/app_folders.h"
#include "base/platform/desktop_backend.h"
#include "base/util/digest.h"
#include "base/util/path_names.h"

namespace fs = boost::filesystem;

namespace base {
namespace platform {

namespace {

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, sep);) {
        if (!item.empty()) {
            out.push_back(item);
        }
    }
    return out;
}

std::string config_home() {
    const std::string xdg = env_text("XDG_CONFIG_HOME");
    return !xdg.empty() && xdg[0] == '/' ? xdg : env_text("HOME") + "/.config";
}

// Application folders, most specific first.
std::vector<std::string> application_dirs() {
    std::vector<std::string> dirs;
    const std::string data_home = env_text("XDG_DATA_HOME");
    dirs.push_back((!data_home.empty() && data_home[0] == '/' ? data_home : env_text("HOME") + "/.local/share") +
                   "/applications");
    std::string data_dirs = env_text("XDG_DATA_DIRS");
    if (data_dirs.empty()) {
        data_dirs = "/usr/local/share:/usr/share";
    }
    for (const auto& dir : split(data_dirs, ':')) {
        dirs.push_back(dir + "/applications");
    }
    return dirs;
}

// The [Desktop Entry] group of a desktop file.
std::map<std::string, std::string> read_entry(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    bool in_group = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') {
            in_group = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (!in_group || line.empty() || line[0] == '#' || eq == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') {
            key.pop_back();
        }
        std::string value = line.substr(eq + 1);
        while (!value.empty() && value.front() == ' ') {
            value.erase(0, 1);
        }
        values.emplace(key, value);
    }
    return values;
}

bool usable_entry(const std::map<std::string, std::string>& entry) {
    const auto type = entry.find("Type");
    const auto hidden = entry.find("Hidden");
    const auto no_display = entry.find("NoDisplay");
    return entry.count("Exec") != 0 && (type == entry.end() || type->second == "Application") &&
           (hidden == entry.end() || hidden->second != "true") &&
           (no_display == entry.end() || no_display->second != "true");
}

std::string find_entry_by_id(const std::string& id) {
    for (const auto& dir : application_dirs()) {
        const std::string path = dir + "/" + id;
        if (fs::exists(path)) {
            return path;
        }
    }
    return std::string();
}

std::string default_entry_for(const std::string& mime) {
    std::vector<std::string> lists = {config_home() + "/mimeapps.list"};
    for (const auto& dir : application_dirs()) {
        lists.push_back(dir + "/mimeapps.list");
    }
    for (const auto& list : lists) {
        std::ifstream in(list);
        bool in_group = false;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == '[') {
                in_group = line == "[Default Applications]";
                continue;
            }
            if (in_group && line.compare(0, mime.size() + 1, mime + "=") == 0) {
                for (const auto& id : split(line.substr(mime.size() + 1), ';')) {
                    const std::string path = find_entry_by_id(id);
                    if (!path.empty()) {
                        return path;
                    }
                }
            }
        }
    }
    return std::string();
}

AppEntry make_entry(const std::string& app_path) {
    return {{"tool_path", app_path},
            {"icon_path", get_icon_from_apppath(app_path)},
            {"app_display_name", get_display_name_from_apppath(app_path)},
            {"tool_cmd", app_path}};
}

// Splits an Exec value: double quotes group, and inside them a backslash escapes ", `, $, \.
bool split_exec(const std::string& exec, std::vector<std::string>& words) {
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                word.push_back(exec[++i]);
            } else if (c == '"') {
                quoted = false;
            } else {
                word.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
            in_word = true;
        } else if (c == ' ' || c == '\t') {
            if (in_word) {
                words.push_back(word);
                word.clear();
                in_word = false;
            }
        } else {
            word.push_back(c);
            in_word = true;
        }
    }
    if (quoted) {
        return false;
    }
    if (in_word) {
        words.push_back(word);
    }
    return true;
}

}  // namespace

std::string mime_type_of(const std::string& file_path) {
    const std::string name = base::util::get_file_name(file_path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) {
        return "application/octet-stream";
    }
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const std::string& table : {env_text("HOME") + "/.mime.types", std::string("/etc/mime.types")}) {
        std::ifstream in(table);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            std::istringstream words(line);
            std::string type;
            words >> type;
            for (std::string e; words >> e;) {
                if (e == ext) {
                    return type;
                }
            }
        }
    }
    return "application/octet-stream";
}

std::vector<std::string> desktop_entry_command(const std::string& entry_path, const std::string& file_path) {
    const auto entry = read_entry(entry_path);
    const auto exec = entry.find("Exec");
    std::vector<std::string> words;
    if (exec == entry.end() || !split_exec(exec->second, words) || words.empty()) {
        return {};
    }
    std::vector<std::string> command;
    bool placed = false;
    for (const auto& word : words) {
        if (word == "%f" || word == "%F" || word == "%u" || word == "%U") {
            command.push_back(file_path);
            placed = true;
            continue;
        }
        std::string out;
        for (size_t i = 0; i < word.size(); ++i) {
            if (word[i] == '%' && i + 1 < word.size()) {
                const char code = word[++i];
                if (code == '%') {
                    out.push_back('%');
                } else if (code == 'f' || code == 'u') {
                    out += file_path;
                    placed = true;
                }
                continue;
            }
            out.push_back(word[i]);
        }
        if (!out.empty()) {
            command.push_back(out);
        }
    }
    if (!placed) {
        command.push_back(file_path);
    }
    return command;
}

bool show_in_local(std::vector<std::string> paths) {
    std::vector<std::string> kept;
    for (const auto& path : paths) {
        if (!path.empty()) {
            kept.push_back(path);
        }
    }
    if (!kept.empty()) {
        desktop_backend()->reveal(kept);
    }
    return true;
}

void get_file_open_app_info(const std::string& file_path, std::vector<AppEntry>& apps) {
    if (!BASE_CHECK(!file_path.empty())) {
        return;
    }
    apps.clear();
    const std::string mime = mime_type_of(file_path);
    std::set<std::string> seen_ids;
    for (const auto& dir : application_dirs()) {
        boost::system::error_code ec;
        std::vector<std::string> files;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".desktop") {
                files.push_back(it->path().string());
            }
        }
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            const std::string id = base::util::get_file_name(path);
            if (!seen_ids.insert(id).second) {
                continue;
            }
            const auto entry = read_entry(path);
            const auto types = entry.find("MimeType");
            if (!usable_entry(entry) || types == entry.end()) {
                continue;
            }
            const auto list = split(types->second, ';');
            if (std::find(list.begin(), list.end(), mime) == list.end()) {
                continue;
            }
            internal_log(LOG_DETAIL, BASE_LOG_TAGS, "%s has openApplication: %s", file_path.c_str(), id.c_str());
            if (path.find("WeChat") != std::string::npos) {
                continue;
            }
            apps.push_back(make_entry(path));
        }
    }
}

void get_file_open_default_app_info(const std::string& file_path, AppEntry& app) {
    if (!BASE_CHECK(!file_path.empty())) {
        return;
    }
    const std::string path = default_entry_for(mime_type_of(file_path));
    if (!BASE_CHECK(!path.empty())) {
        return;
    }
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "%s default application: %s", file_path.c_str(),
                 base::util::get_file_name(path).c_str());
    app = make_entry(path);
}

std::string get_icon_from_apppath(const std::string& app_path) {
    const std::string icon_path = get_app_tmp_dir() + "/toolIcon/" + base::util::md5(app_path) + ".png";
    boost::system::error_code ec;
    if (fs::exists(fs::status(icon_path, ec))) {
        return icon_path;
    }
    const auto entry = read_entry(app_path);
    const auto icon = entry.find("Icon");
    if (icon == entry.end() || icon->second.empty()) {
        return std::string();
    }
    std::string source;
    if (icon->second[0] == '/') {
        source = icon->second;
    } else {
        for (const std::string& dir : {std::string("/usr/share/icons/hicolor/48x48/apps/"),
                                      std::string("/usr/share/icons/hicolor/128x128/apps/"),
                                      std::string("/usr/share/pixmaps/")}) {
            if (fs::exists(dir + icon->second + ".png")) {
                source = dir + icon->second + ".png";
                break;
            }
        }
    }
    if (source.empty() || fs::path(source).extension() != ".png" || !fs::is_regular_file(source, ec)) {
        return std::string();
    }
    fs::create_directories(fs::path(icon_path).parent_path(), ec);
    BASE_CHECK(!ec);
    const std::string temp = icon_path + ".tmp";
    fs::copy_file(source, temp, fs::copy_option::overwrite_if_exists, ec);
    if (ec || std::rename(temp.c_str(), icon_path.c_str()) != 0) {
        fs::remove(temp, ec);
        return std::string();
    }
    return icon_path;
}

std::string get_display_name_from_apppath(const std::string& app_path) {
    if (!BASE_CHECK(!app_path.empty())) {
        return std::string();
    }
    const auto entry = read_entry(app_path);
    std::string lang = env_text("LC_MESSAGES");
    if (lang.empty()) {
        lang = env_text("LANG");
    }
    lang = lang.substr(0, lang.find_first_of(".@"));
    for (const std::string& key : {"Name[" + lang + "]", "Name[" + lang.substr(0, lang.find('_')) + "]",
                                  std::string("Name")}) {
        const auto it = entry.find(key);
        if (it != entry.end() && !it->second.empty()) {
            return it->second;
        }
    }
    return base::util::get_file_name(app_path);
}

bool open_with_tool(const std::string& file_path, const std::string& tool) {
    if (!BASE_CHECK(!file_path.empty() && !tool.empty())) {
        return false;
    }
    if (tool == "self") {
        // Choosing the program in a panel has no counterpart here.
        return false;
    }
    const auto command = desktop_entry_command(tool, file_path);
    if (!BASE_CHECK(!command.empty())) {
        return false;
    }
    internal_log(LOG_DETAIL, BASE_LOG_TAGS, "mac is above 10.15");
    if (!desktop_backend()->open_with(file_path, command)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "Failed to open file with error: %s", command[0].c_str());
        return false;
    }
    return true;
}

std::string get_local_path_display_name(const std::string& path) {
    if (!BASE_CHECK(!path.empty())) {
        return std::string();
    }
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    return trimmed == "/" ? trimmed : base::util::get_file_name(trimmed);
}

long long get_native_hwnd_by(long long view) { return view; }

bool convert_hwnd(long long view, long long&, long long&, bool) {
    if (view == 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "convert_hwnd hwnd zero err, hwnd=%lld", view);
    }
    return false;
}

bool destory_hwnd(long long, long long) { return false; }

bool switch_views(long long) { return false; }

bool show_view(long long, bool) { return true; }

bool set_frame_size(long long view, int, int, int, int, int, int) { return view != 0; }

bool hide_taskbar(long long, bool) { return true; }

}  // namespace platform
}  // namespace base
