#include "base/ipc_overlay_icon.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "base/internal_log.h"
#include "base/kernel_services.h"
#include "base/platform/platform_time.h"
#include "base/platform/product_identifiers.h"
#include "base/platform/program_runner.h"
#include "base/sdk/sdk_kallun.h"

base::SafeRefcountObject<workspace::IPCOverlayIcon> g_object_ipc_overlay_icon;

namespace workspace {

namespace {

std::mutex g_link_mutex;
std::shared_ptr<findersync_link::SharedDefaults> g_shared_data;
std::string g_pluginkit_program = "pluginkit";
std::string g_app_group_root;
std::shared_ptr<findersync_link::DarwinNotifyCenter> g_notify_center;

const char* const kSupportedKeys[] = {
    "log_status", "sync_user_dir", "root_dir", "sync_list", "sync_dir_list", "heart_beat", "change",
    "refresh", "history", "error_reason", "move_to_sync", "cloud_print", "upload_file", "pc_na_upload_file",
    "listen_note", "ent_log_status", "ent_sync_user_dir", "pdf_to_office", "excel_to_pdf", "ppt_to_pdf",
    "word_to_pdf", "image_to_office", "menu_option", "ent_root_dir", "ent_sync_list", "ent_sync_dir_list",
    "ent_change"};

const std::set<std::string> kWritableKeys = {
    "log_status", "sync_user_dir", "root_dir", "sync_list", "sync_dir_list", "heart_beat", "ent_log_status",
    "ent_sync_user_dir", "ent_root_dir", "ent_sync_list", "ent_sync_dir_list", "sync_dir_blacklist",
    "ent_sync_enable", "menu_option"};

const std::set<std::string> kReadableKeys = {
    "log_status", "sync_user_dir", "root_dir", "sync_list", "sync_dir_list", "heart_beat", "ent_log_status",
    "ent_sync_user_dir", "ent_root_dir", "ent_sync_list", "ent_sync_dir_list"};

const std::set<std::string> kDispatchedEvents = {
    "change", "refresh", "change_sync_dir", "history", "error_reason", "move_to_sync",
    "cloud_print", "upload_file", "pc_na_upload_file", "listen_note", "pdf_to_office", "excel_to_pdf",
    "ppt_to_pdf", "word_to_pdf", "image_to_office", "add_blacklist_dir", "delete_blacklist_dir", "menu_option"};

std::set<std::string> observable_events() {
    std::set<std::string> names = kDispatchedEvents;
    names.insert("ent_change");
    names.insert("change_ent_sync_dir");
    return names;
}

// Inbound events that act on items of the sync space: their paths must lie in a sync root.
const std::set<std::string> kSyncSpaceEvents = {
    "change", "refresh", "change_sync_dir", "history", "error_reason", "add_blacklist_dir", "delete_blacklist_dir"};

const std::map<std::string, std::string> kDescriptions = {
    {"log_status", "属性：获取登陆状态 ， 0 为未登录，2 为在线 ，3 为离线 ， 4 为在线锁定 5 为离线锁定"},
    {"sync_user_dir", "属性：用户同步数据数据库存放目录"},
    {"root_dir", "属性：同步根目录"},
    {"sync_list", "属性：正在同步任务列表，以‘｜’分割"},
    {"sync_dir_list", "属性：同步目录列表，以‘｜’分割"},
    {"refresh", "事件：用于通知刷新目录，刷新指定path的目录，当为目标为'*'刷新同步目录根目录"},
    {"change", "事件：用于修改指定文件状态"},
    {"history", "事件：用于appex通知主进程，获取历史信息"},
    {"error_reason", "事件：用于appex通知主进程，获取错误原因"},
    {"move_to_sync", "事件：用于appex通知主进程，移动至同步空间"},
};

const char kStatisticsFormat[] =
    "op=file_sync_ws_page@#type=%s@#uk=%s@#bhv_page=file_sync_ws_page@#bhv_type=display@#bhv_value=%s"
    "@#bhv_source=@#bhv_from=@#bhv_ext=%s@#count=1";

bool valid_utf8(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

// Optional sign, decimal digits only, no overflow.
bool parse_int64(const std::string& text, int64_t& out, std::string& error) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) {
        error = "no digits";
        return false;
    }
    uint64_t value = 0;
    const uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            error = "invalid character";
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (limit - digit) / 10) {
            error = "out of range";
            return false;
        }
        value = value * 10 + digit;
    }
    out = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    return true;
}

std::string fold_ascii(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// An absolute path without "." or ".." components that equals the root or lies below it;
// letter case is ignored as on the volumes the roots live on.
bool inside_root(const std::string& path, std::string root) {
    if (root.empty() || root[0] != '/' || path.empty() || path[0] != '/') {
        return false;
    }
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part == "." || part == "..") {
            return false;
        }
    }
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    const std::string p = fold_ascii(path);
    const std::string r = fold_ascii(root);
    if (r == "/") {
        return true;
    }
    return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

}  // namespace

std::shared_ptr<findersync_link::SharedDefaults> shared_data() {
    std::lock_guard<std::mutex> lock(g_link_mutex);
    return g_shared_data;
}

void set_shared_data(std::shared_ptr<findersync_link::SharedDefaults> suite) {
    std::lock_guard<std::mutex> lock(g_link_mutex);
    g_shared_data = std::move(suite);
}

void IPCOverlayIcon::set_pluginkit_program(const std::string& program) {
    std::lock_guard<std::mutex> lock(g_link_mutex);
    g_pluginkit_program = program;
}

void IPCOverlayIcon::set_app_group_root(const std::string& root) {
    std::lock_guard<std::mutex> lock(g_link_mutex);
    g_app_group_root = root;
}

void IPCOverlayIcon::set_notify_center(std::shared_ptr<findersync_link::DarwinNotifyCenter> center) {
    std::lock_guard<std::mutex> lock(g_link_mutex);
    g_notify_center = std::move(center);
}

namespace {

std::shared_ptr<findersync_link::DarwinNotifyCenter> current_center() {
    std::lock_guard<std::mutex> lock(g_link_mutex);
    if (g_notify_center) {
        return g_notify_center;
    }
    // The process's shared centre lives until exit.
    return std::shared_ptr<findersync_link::DarwinNotifyCenter>(&findersync_link::DarwinNotifyCenter::shared(),
                                                                [](findersync_link::DarwinNotifyCenter*) {});
}

std::shared_ptr<findersync_link::SharedDefaults> open_suite(const std::string& name) {
    std::string root;
    {
        std::lock_guard<std::mutex> lock(g_link_mutex);
        root = g_app_group_root;
    }
    return root.empty() ? findersync_link::SharedDefaults::open(name) : findersync_link::SharedDefaults::open(root, name);
}

}  // namespace

IPCOverlayIcon::IPCOverlayIcon() : supported_keys(std::begin(kSupportedKeys), std::end(kSupportedKeys)) {}

IPCOverlayIcon::~IPCOverlayIcon() {
    std::shared_ptr<findersync_link::DarwinNotifyCenter> center;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        center.swap(notify_center);
    }
    if (center) {
        center->remove_observers(this);
    }
}

int64_t IPCOverlayIcon::current_time() { return base::platform::get_current_time(); }

void IPCOverlayIcon::pause_ms(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int IPCOverlayIcon::initialize() {
    auto suite = open_suite(base::platform::kFinderAppGroupId);
    if (!suite) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "IPCOverlayIcon open suite failed");
    }
    set_shared_data(suite);
    write_value("heart_beat", std::to_string(current_time()));
    use_finder_sync();
    return 0;
}

int IPCOverlayIcon::uninitialize() {
    std::shared_ptr<findersync_link::DarwinNotifyCenter> center;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        center.swap(notify_center);
    }
    if (!center) {
        return 0;
    }
    center->remove_observers(this);
    return ignore_finder_sync();
}

bool IPCOverlayIcon::subscribe(const std::string& name) {
    auto center = current_center();
    const bool ok = center->add_observer(this, name, [center_raw = center.get(), this](const findersync_link::Notification& note) {
        darwin_observer_method(center_raw, this, note);
    });
    if (!ok) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "IPCOverlayIcon subscribe %s failed", name.c_str());
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    notify_center = center;
    return true;
}

int IPCOverlayIcon::add_observer(const std::string& name, EventHandler handler) {
    static const std::set<std::string> accepted = observable_events();
    if (accepted.count(name) == 0) {
        return 0;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        observers[name] = std::move(handler);
    }
    return subscribe(name) ? 1 : 0;
}

int IPCOverlayIcon::add_observer_oc_fun(const std::string& name) { return subscribe(name) ? 1 : 0; }

bool IPCOverlayIcon::write_pair(const std::string& key, const std::string& value) {
    if (!valid_utf8(key) || !valid_utf8(value)) {
        return false;
    }
    auto suite = shared_data();
    if (!suite) {
        return false;
    }
    suite->remove(key);
    const bool ok = suite->set(key, value);
    suite->synchronize();
    return ok;
}

int IPCOverlayIcon::post_event(const std::string& name, const EventPayload& payload) {
    const auto path = payload.find("path");
    const auto status = payload.find("status");
    if (path == payload.end() || status == payload.end()) {
        return 0;
    }
    const std::string event = name;
    const EventPayload data = payload;
    std::lock_guard<std::mutex> sequence(_post_mutex);
    pause_ms(10);
    if (!check_finder_sync_alive()) {
        use_finder_sync();
        bool restart = false;
        bool report_fail = false;
        {
            std::lock_guard<std::recursive_mutex> lock(_mutex);
            ++fail_count_;
            if (fail_count_ != fail_threshold) {
                return 1;
            }
            if (restart_count_ < restart_limit) {
                restart = true;
                ++restart_count_;
            } else {
                report_fail = true;
            }
            fail_count_ = 0;
        }
        if (restart) {
            ignore_finder_sync();
            pause_ms(500);
            use_finder_sync();
            send_statistics("crash_to_restart_finder_sync");
        } else if (report_fail) {
            send_statistics("enable_finder_sync_fail");
        }
        return 1;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        fail_count_ = 0;
    }
    // The suite keeps the last payload for readers that look there; the notification itself
    // carries the same payload, so close events cannot be read with each other's paths.
    write_pair("path", data.at("path"));
    write_pair("status", data.at("status"));
    EventPayload carried = {{"path", data.at("path")}, {"status", data.at("status")}};
    current_center()->post(event, &carried);
    return 1;
}

int IPCOverlayIcon::write_value(const std::string& key, const std::string& value) {
    if (kWritableKeys.count(key) == 0) {
        return 0;
    }
    return write_pair(key, value) ? 1 : 0;
}

int IPCOverlayIcon::write_value_oc_func(const std::string& key, const std::string& value) {
    return write_pair(key, value) ? 1 : 0;
}

int IPCOverlayIcon::read_value(const std::string& key, std::string& out) {
    if (kReadableKeys.count(key) == 0) {
        return 0;
    }
    auto suite = shared_data();
    std::string value;
    if (suite && suite->get(key, value)) {
        out = value;
    }
    return 1;
}

int IPCOverlayIcon::read_value_oc_func(const std::string& key, std::string& out) {
    auto suite = shared_data();
    std::string value;
    if (!suite || !suite->get(key, value)) {
        return 0;
    }
    out = value;
    return 1;
}

int IPCOverlayIcon::init_oc_fun(const std::string& suite_name) {
    auto suite = open_suite(suite_name);
    if (!suite) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "IPCOverlayIcon open suite %s failed", suite_name.c_str());
        return 0;
    }
    set_shared_data(suite);
    return 1;
}

std::vector<std::string> IPCOverlayIcon::get_key_supported() { return supported_keys; }

std::string IPCOverlayIcon::get_describe_from_key(const std::string& key) {
    const auto it = kDescriptions.find(key);
    return it == kDescriptions.end() ? std::string() : it->second;
}

int IPCOverlayIcon::write_value_with_xml(const std::string& xml) {
    static const std::pair<const char*, const char*> kCopies[] = {
        {"ipcdata.status.login_status", "log_status"},
        {"ipcdata.sync.sync_user_path", "sync_user_dir"},
        {"ipcdata.sync.sync_root_path", "root_dir"},
        {"ipcdata.sync.synchronizing_file_list", "sync_list"},
        {"ipcdata.sync.sync_dir_list", "sync_dir_list"},
    };
    try {
        std::istringstream input(xml);
        boost::property_tree::ptree tree;
        boost::property_tree::read_xml(input, tree);
        bool all_written = true;
        for (const auto& [element, key] : kCopies) {
            all_written = write_value(key, tree.get<std::string>(element)) == 1 && all_written;
        }
        return all_written ? 1 : 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "IPCOverlayIcon::write_value_with_xmlexception %s", e.what());
        return 0;
    }
}

bool IPCOverlayIcon::check_finder_sync_alive() {
    const int64_t now = current_time();
    std::string beat;
    read_value("heart_beat", beat);
    if (beat.empty()) {
        return false;
    }
    int64_t value = 0;
    std::string error;
    if (!parse_int64(beat, value, error)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "check_finder_sync_alive heart_beat %s", error.c_str());
        return false;
    }
    // Compared in 128 bits so that far-off values cannot overflow.
    const __int128 diff = static_cast<__int128>(now) - static_cast<__int128>(value);
    return (diff < 0 ? -diff : diff) <= alive_seconds;
}

bool IPCOverlayIcon::restart_finder_sync() {
    bool restart = false;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        restart = restart_count_ < restart_limit;
    }
    if (restart) {
        ignore_finder_sync();
        pause_ms(500);
        use_finder_sync();
    }
    send_statistics(restart ? "crash_to_restart_finder_sync" : "enable_finder_sync_fail");
    return restart;
}

int IPCOverlayIcon::run_pluginkit(const char* mode) {
    std::string program;
    {
        std::lock_guard<std::mutex> lock(g_link_mutex);
        program = g_pluginkit_program;
    }
    return base::platform::run_program({program, "-e", mode, "-i", base::platform::kFinderSyncBundleId});
}

int IPCOverlayIcon::use_finder_sync() { return run_pluginkit("use"); }

int IPCOverlayIcon::ignore_finder_sync() { return run_pluginkit("ignore"); }

int IPCOverlayIcon::notify_observer(const std::string& name, const EventPayload& payload) {
    if (kDispatchedEvents.count(name) == 0) {
        return 0;
    }
    EventHandler handler;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        handler = observers[name];
    }
    if (!handler) {
        return 0;
    }
    if (name == "move_to_sync") {
        add_move_to_sync_static();
    }
    const EventPayload copy = payload;
    handler(name, copy);
    return 1;
}

int IPCOverlayIcon::add_move_to_sync_static() { return send_statistics("finder_sync_move_to_sync_root"); }

int IPCOverlayIcon::add_finder_sync_static(bool failed) {
    return send_statistics(failed ? "enable_finder_sync_fail" : "crash_to_restart_finder_sync");
}

int IPCOverlayIcon::send_statistics(const char* type) {
    auto urls = base::kernel::get_url_table();
    if (!BASE_CHECK(urls)) {
        return 2;
    }
    const std::string uk = urls->get_uk();
    const std::string ext = "{\"uk\":" + uk + "}";
    std::vector<char> line(sizeof(kStatisticsFormat) + 2 * std::strlen(type) + uk.size() + ext.size() + 16);
    std::snprintf(line.data(), line.size(), kStatisticsFormat, type, uk.c_str(), type, ext.c_str());
    deliver_statistics(line.data());
    return 0;
}

int IPCOverlayIcon::deliver_statistics(const std::string& line) {
    return sdk::sdk_kallun_log(LOG_NOTICE, "user_statistic::opstat", line.c_str(), "");
}

int IPCOverlayIcon::fail_count() const {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return fail_count_;
}

int IPCOverlayIcon::restart_count() const {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return restart_count_;
}

bool IPCOverlayIcon::payload_paths_allowed(const std::string& name, const std::string& path) {
    if (kSyncSpaceEvents.count(name) == 0) {
        return true;
    }
    if (name == "refresh" && path == "*") {
        return true;
    }
    std::string root;
    std::string ent_root;
    read_value("root_dir", root);
    read_value("ent_root_dir", ent_root);
    std::stringstream items(path);
    std::string item;
    while (std::getline(items, item, '|')) {
        if (item.empty()) {
            continue;
        }
        if (!inside_root(item, root) && !inside_root(item, ent_root)) {
            return false;
        }
    }
    return true;
}

void IPCOverlayIcon::on_notification(const findersync_link::Notification& note) {
    if (note.name.empty() || note.sender_uid != ::getuid()) {
        return;
    }
    EventPayload payload = {{"path", ""}, {"status", ""}};
    if (note.carries_payload) {
        for (auto& [key, value] : payload) {
            const auto it = note.payload.find(key);
            if (it != note.payload.end()) {
                value = it->second;
            }
        }
    } else if (auto suite = shared_data()) {
        // A name-only post: the payload is the last one stored in the suite.
        for (auto& [key, value] : payload) {
            suite->get(key, value);
        }
    }
    if (!payload_paths_allowed(note.name, payload["path"])) {
        internal_log(LOG_WARNING, BASE_LOG_TAGS, "IPCOverlayIcon drop %s: path outside the sync roots",
                     note.name.c_str());
        return;
    }
    notify_observer(note.name, payload);
}

void darwin_observer_method(findersync_link::DarwinNotifyCenter* /*center*/, IPCOverlayIcon* observer,
                            const findersync_link::Notification& note) {
    if (observer == nullptr || note.name.empty()) {
        return;
    }
    observer->on_notification(note);
}

}  // namespace workspace
