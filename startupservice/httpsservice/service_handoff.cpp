#include "startupservice/httpsservice/service_handoff.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <cstring>
#include <ctime>
#include <exception>
#include <thread>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/property_tree/ptree.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/platform/create_pc_guid.h"
#include "base/util/aes_cipher.h"
#include "base/util/base64.h"
#include "base/util/ptree_json.h"
#include "startupservice/base/platform_paths.h"
#include "startupservice/httpsservice/app_store_flag.h"
#include "startupservice/httpsservice/service_settings.h"

extern char** environ;

namespace service {

namespace bip = boost::interprocess;
using boost::property_tree::ptree;

namespace {

const char kMainAppMachName[] = "com.tolmera.cumbrel";
constexpr std::size_t kMachTextLimit = 1023;


std::string message_text(const ptree& tree) {
    std::string text = base::util::convert_ptree_to_string(tree);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Deliver to the running main application, else start it with the message.
int deliver_or_start(const std::string& message) {
    if (message.empty()) return 1;
    if (is_cumbrel_process_running() && send_message(message) == 0) return 0;
    return start_cumbrel_process(message);
}

int list_message(const char* type, const char* stem, const std::string& list, const std::string& uk,
                 bool verify_uk) {
    std::string file = write_data_file(stem, list);
    if (file.empty()) return 1;
    ptree message;
    message.put("verify_uk", verify_uk ? "true" : "false");
    message.put("uk", uk);
    message.put("param_file", file);
    message.put("type", type);
    return deliver_or_start(message_text(message));
}

int spawn_detached(const std::vector<std::string>& argv, const std::string& extra_env = std::string()) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    if (!extra_env.empty()) env.push_back(const_cast<char*>(extra_env.c_str()));
    env.push_back(nullptr);
    // posix_spawn does not copy this process's memory, so a large process still starts one
    // under memory pressure where fork would fail. The child gets a session of its own, no
    // blocked signals, and none of our descriptors (listening socket, queues).
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (::posix_spawnattr_init(&attributes) != 0) return 1;
    if (::posix_spawn_file_actions_init(&actions) != 0) {
        ::posix_spawnattr_destroy(&attributes);
        return 1;
    }
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), env.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (failed != 0) return 1;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

}  // namespace

namespace {

// The main application's queue stays mapped between messages: mapping its 20 MiB anew for
// each one costs more than the rest of a command. A queue made anew (the main application
// started again) has another file under the same name, and is opened again.
struct OpenQueue {
    std::mutex mutex;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    std::shared_ptr<bip::message_queue> queue;
};

std::shared_ptr<bip::message_queue> open_kernel_queue(const std::string& name) {
    static OpenQueue open;
    struct stat info {};
    if (::stat(("/dev/shm/" + name).c_str(), &info) != 0) return nullptr;
    // A queue of this user's name that another user made could be read by that user.
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) return nullptr;
    std::lock_guard<std::mutex> lock(open.mutex);
    if (!open.queue || open.name != name || open.device != info.st_dev || open.inode != info.st_ino) {
        open.queue = std::make_shared<bip::message_queue>(bip::open_only, name.c_str());
        open.name = name;
        open.device = info.st_dev;
        open.inode = info.st_ino;
    }
    return open.queue;
}

}  // namespace

int send_message(const std::string& text) {
    if (AppStoreFlag::instance()) return send_mach_message(text);
    try {
        auto queue = open_kernel_queue(current_settings()->kernel_queue_name());
        if (!queue) return 1;
        auto deadline = boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(1);
        return queue->timed_send(text.data(), text.size(), 0, deadline) ? 0 : 1;
    } catch (const std::exception&) {
        return 1;
    }
}

int send_mach_message(const std::string& text) {
    std::string path = current_settings()->mach_dir() + "/" + kMainAppMachName;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return 1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 1;
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string payload = text.substr(0, kMachTextLimit);
    payload.push_back('\0');
    ssize_t sent = ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(fd);
    return sent == static_cast<ssize_t>(payload.size()) ? 0 : 1;
}

bool is_cumbrel_process_running() {
    try {
        if (AppStoreFlag::instance()) {
            std::string path = current_settings()->mach_dir() + "/" + kMainAppMachName;
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            if (path.size() >= sizeof addr.sun_path) return false;
            std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
            int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return true;
            bool bound = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            return bound;
        }
        return is_process_running_by_path(get_cumbrel_exe_path());
    } catch (const std::exception&) {
        return true;
    }
}

namespace {

bool runs_from(long pid, const std::string& path) {
    char buffer[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 && static_cast<std::size_t>(n) == path.size() && path.compare(0, path.size(), buffer, n) == 0;
}

// The process found last time: every web command asks, and a walk of all processes is dear.
std::atomic<long> g_last_found{0};

}  // namespace

bool is_process_running_by_path(const std::string& path) {
    if (path.empty()) return false;
    const long last = g_last_found.load();
    if (last > 0 && runs_from(last, path)) return true;
    DIR* dir = ::opendir("/proc");
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        if (runs_from(pid, path)) {
            g_last_found = pid;
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string get_cumbrel_exe_path() {
    auto settings = current_settings();
    if (!settings->main_app_path.empty()) return settings->main_app_path;
    std::string folder = base::platform::get_current_librray_path();
    auto at = folder.rfind("Frameworks");
    if (at == std::string::npos) return folder;
    return folder.substr(0, at) + "MacOS/TolmeraCumbrel_mac";
}

std::string get_service_exe_path() { return base::platform::get_current_librray_path() + "cumbrel_service"; }

std::string build_start_info(const std::string& message) {
    std::string key = current_settings()->start_info_key;
    if (key.size() < 32) return std::string();
    // The IV is the key from its 20th character on, then its first 19.
    std::string iv = key.substr(19) + key.substr(0, 19);
    std::string cipher = base::util::aes_encrypt(message, key, iv);
    return cipher.empty() ? std::string() : "StartInfo=" + cipher;
}

int start_process(const std::string& exe_path, const std::string& message) {
    try {
        if (message.empty()) return spawn_detached({exe_path});
        std::string argument = build_start_info(message);
        if (argument.empty()) return 1;  // no key: the main application could not read it
        return spawn_detached({exe_path, argument});
    } catch (const std::exception&) {
        return 1;
    }
}

int start_cumbrel_process(const std::string& message) { return start_process(get_cumbrel_exe_path(), message); }

int start_cumbrel_service_process(const std::string& argument) {
    try {
        std::vector<std::string> argv{get_service_exe_path()};
        if (!argument.empty()) argv.push_back(argument);
        // The new instance waits for this one to give up the single-instance guard.
        return spawn_detached(argv, "CUMBREL_SERVICE_HANDOVER=1");
    } catch (const std::exception&) {
        return 1;
    }
}

int open_safebox(const std::string& uk) {
    ptree message;
    message.put("uk", uk);
    message.put("type", "open_safebox");
    return deliver_or_start(message_text(message));
}

int decrypt_file_list(const std::string& list, std::string& out) {
    if (list.empty()) return 5;
    int length = 0;
    std::unique_ptr<unsigned char[]> data(
        base::util::base64_decode(list.c_str(), static_cast<int>(list.size()), &length));
    if (!data || length <= 0) return 1;
    std::string key = current_settings()->share_list_key;
    if (key.size() < 8) return 1;
    key = key.substr(0, 8);
    std::string key3 = key + key + key;  // triple DES with one key is single DES
    std::string plain(reinterpret_cast<char*>(data.get()), static_cast<std::size_t>(length));
    int whole = length - length % 8;
    if (whole > 0) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n1 = 0, n2 = 0;
        bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_des_ede3_ecb(), nullptr,
                                            reinterpret_cast<const unsigned char*>(key3.data()), nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(&plain[0]), &n1, data.get(), whole) == 1 &&
                  EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(&plain[0]) + n1, &n2) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok) return 1;
    }
    auto nul = plain.find('\0');
    out = nul == std::string::npos ? plain : plain.substr(0, nul);
    return 0;
}

int download_share_items(const std::string& list, const std::string& uk, bool verify_uk, int*) {
    std::string plain;
    int rc = decrypt_file_list(list, plain);
    if (rc != 0) return rc;
    return list_message("download", "download", plain, uk, verify_uk);
}

int download_self_items(const std::string& list, const std::string& uk, bool verify_uk, int*) {
    return list_message("download", "download", list, uk, verify_uk);
}

int web_upload_items(const std::string& list, const std::string& uk, bool verify_uk, int*) {
    return list_message("upload", "upload", list, uk, verify_uk);
}

int invoke_web_download(const std::string& browser_id, const std::string& seq, const std::string& src_from,
                        const std::string& source_tag) {
    ptree message;
    message.put("browser_id", browser_id);
    message.put("seq", seq);
    message.put("src_from", src_from);
    message.put("param_file", source_tag);
    message.put("type", "web_download");
    return deliver_or_start(message_text(message));
}

int invoke_web_by_json(const std::string& param) {
    ptree message;
    message.put("type", "web_evoked");
    message.put("param", param);
    return deliver_or_start(message_text(message));
}

int get_web_login_token(std::int64_t ipc_cookie) {
    ptree message;
    message.put("type", "web_login_token");
    message.put("ipc_cookie", std::to_string(ipc_cookie));
    std::string text = message_text(message);
    return text.empty() ? 1 : send_message(text);
}

int get_pc_guid(std::string& guid) {
    // The machine's identity does not change while the bridge runs; reading it means
    // reading several system files.
    static const std::string machine = [] {
        std::string id;
        base::platform::CreatePCGuid::get_pc_guid(id, true);
        return id;
    }();
    guid = machine;
    return 0;
}

int get_cross_domain_content(std::string&) { return 6; }

void delete_file(const std::string& path) {
    boost::system::error_code ec;
    boost::filesystem::remove_all(path, ec);
}

namespace {

// This service's data files: stem, 16 hex digits, ".data".
bool is_data_file_name(const std::string& name) {
    std::size_t stem = 0;
    if (name.rfind("download_", 0) == 0)
        stem = 9;
    else if (name.rfind("upload_", 0) == 0)
        stem = 7;
    else
        return false;
    return name.size() == stem + 16 + 5 && name.compare(name.size() - 5, 5, ".data") == 0 &&
           name.find_first_not_of("0123456789abcdef", stem) == stem + 16;
}

struct DataFile {
    std::string path;
    std::time_t changed;
    std::uint64_t size;
};

std::vector<DataFile> list_data_files(const std::string& folder) {
    namespace fs = boost::filesystem;
    std::vector<DataFile> files;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_data_file_name(it->path().filename().string())) continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        files.push_back({it->path().string(), info.st_mtime, static_cast<std::uint64_t>(info.st_size)});
    }
    std::sort(files.begin(), files.end(), [](const DataFile& a, const DataFile& b) { return a.changed < b.changed; });
    return files;
}

// Whoever can reach the bridge can ask for a data file: their number and bytes are bounded,
// and the oldest make room for a new one. The files are tracked in the order they were
// made (those of earlier runs first, by age), so a request does not walk the folder.
class DataFileLedger {
public:
    // Records the new file and removes the oldest ones past the bounds.
    void add(const std::string& folder, const std::string& path, std::uint64_t size) {
        std::vector<std::string> victims;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            take_victims(folder, path, size, victims);
        }
        // Removed outside the lock: other requests need not wait on the disk.
        for (const auto& victim : victims) ::unlink(victim.c_str());
    }

private:
    void take_victims(const std::string& folder, const std::string& path, std::uint64_t size,
                      std::vector<std::string>& victims) {
        auto settings = current_settings();
        if (folder != _folder) {
            _folder = folder;
            _files.clear();
            _bytes = 0;
            for (auto& file : list_data_files(folder)) push(std::move(file));
        }
        push({path, std::time(nullptr), size});
        // The main application reads the files in the order they came, so those it has read
        // and removed are the oldest here and leave first, at no cost.
        while (over(*settings) && _files.size() > 1) {
            victims.push_back(std::move(_files.front().path));
            _bytes -= _files.front().size;
            _files.pop_front();
        }
    }

    void push(DataFile file) {
        _bytes += file.size;
        _files.push_back(std::move(file));
    }
    bool over(const ServiceSettings& settings) const {
        return _files.size() > settings.data_file_count_limit || _bytes > settings.data_file_bytes_limit;
    }
    std::mutex _mutex;
    std::string _folder;
    std::deque<DataFile> _files;
    std::uint64_t _bytes = 0;
};

DataFileLedger g_data_files;

}  // namespace

std::string write_data_file(const std::string& stem, const std::string& text) {
    std::string folder = current_settings()->tmp_dir();
    boost::system::error_code ec;
    boost::filesystem::create_directories(folder, ec);
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char r[8];
        if (RAND_bytes(r, sizeof r) != 1) return std::string();
        char name[64];
        std::snprintf(name, sizeof name, "%s_%02x%02x%02x%02x%02x%02x%02x%02x.data", stem.c_str(), r[0], r[1], r[2],
                      r[3], r[4], r[5], r[6], r[7]);
        std::string path = folder + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::string();
        }
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) {
                ::close(fd);
                ::unlink(path.c_str());
                return std::string();
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        g_data_files.add(folder, path, text.size());
        return path;
    }
    return std::string();
}

void prune_data_files(long max_age_seconds) {
    const std::time_t limit = std::time(nullptr) - max_age_seconds;
    for (const auto& file : list_data_files(current_settings()->tmp_dir()))
        if (file.changed < limit) ::unlink(file.path.c_str());
}

}  // namespace service
