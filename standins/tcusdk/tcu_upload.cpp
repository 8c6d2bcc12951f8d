#include "standins/tcusdk/tcu_upload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

namespace tcusdk {
namespace {

using json = nlohmann::json;

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;
struct MdDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdDeleter>;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string hex(const unsigned char* data, unsigned int size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::string md5_hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
    return hex(digest, size);
}

std::string base64(const std::string& data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string escape(const std::string& text) {
    std::string out;
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

struct Reply {
    long status = 0;
    CURLcode curl = CURLE_OK;
    std::string body;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    if (body->size() + size * count > (1u << 20)) return 0;  // replies are small
    body->append(data, size * count);
    return size * count;
}

int abort_when_cancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

void set_common(CURL* curl, const Session& s, const std::atomic<bool>& cancelled) {
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    if (!s.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, s.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, s.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_COOKIE, s.cookie.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &abort_when_cancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancelled);
    if (s.proxy.type >= 1 && s.proxy.type <= 3 && !s.proxy.host.empty()) {
        static const long kinds[] = {0, CURLPROXY_HTTP, CURLPROXY_SOCKS4, CURLPROXY_SOCKS5};
        curl_easy_setopt(curl, CURLOPT_PROXY, s.proxy.host.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(s.proxy.port));
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, kinds[s.proxy.type]);
        if (!s.proxy.user.empty()) curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, s.proxy.user.c_str());
        if (!s.proxy.password.empty()) curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, s.proxy.password.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
}

std::string common_query(const Session& s) {
    std::string q = "app_id=" + escape(s.app_id) + "&devuid=" + escape(s.device_id) + "&version=" + escape(s.version);
    if (!s.cid.empty() && s.cid != "0") q += "&cid=" + escape(s.cid);
    return q;
}

// Personal paths, or the enterprise form in an enterprise space.
std::string api(const Session& s, const std::string& path) {
    return s.root + (s.cid.empty() || s.cid == "0" ? "" : "mid_enterprise_v2/") + path;
}

Reply post_form(CURL* curl, const Session& s, const std::atomic<bool>& cancelled, const std::string& url,
                const std::string& form) {
    Reply reply;
    curl_easy_reset(curl);
    set_common(curl, s, cancelled);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    reply.curl = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

Reply get(CURL* curl, const Session& s, const std::atomic<bool>& cancelled, const std::string& url) {
    Reply reply;
    curl_easy_reset(curl);
    set_common(curl, s, cancelled);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    reply.curl = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

json parse(const Reply& reply) {
    if (reply.curl != CURLE_OK) return json();
    json j = json::parse(reply.body, nullptr, false);
    return j.is_object() ? j : json();
}

int error_of(const json& j) {
    if (!j.is_object()) return -1;
    if (j.contains("errno") && j["errno"].is_number_integer()) return j["errno"].get<int>();
    if (j.contains("error_code") && j["error_code"].is_number_integer()) return j["error_code"].get<int>();
    return 0;
}

// The digests of the file: the whole and each block, in one pass.
bool digest_file(int fd, std::int64_t size, std::string& whole, std::vector<std::string>& blocks) {
    const std::int64_t block = block_size_for(size);
    MdContext all(EVP_MD_CTX_new()), part(EVP_MD_CTX_new());
    if (!all || !part) return false;
    EVP_DigestInit_ex(all.get(), EVP_md5(), nullptr);
    std::vector<char> buffer(1 << 20);
    std::int64_t offset = 0;
    while (offset < size) {
        EVP_DigestInit_ex(part.get(), EVP_md5(), nullptr);
        const std::int64_t end = std::min(size, offset + block);
        while (offset < end) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(buffer.size(), end - offset));
            const ssize_t n = ::pread(fd, buffer.data(), want, offset);
            if (n <= 0) return false;
            EVP_DigestUpdate(all.get(), buffer.data(), static_cast<std::size_t>(n));
            EVP_DigestUpdate(part.get(), buffer.data(), static_cast<std::size_t>(n));
            offset += n;
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(part.get(), digest, &length);
        blocks.push_back(hex(digest, length));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(all.get(), digest, &length);
    whole = hex(digest, length);
    if (size == 0) blocks.push_back(whole);
    return true;
}

struct BlockSource {
    int fd;
    std::int64_t offset;
    std::int64_t left;
    SpeedLimiter* limiter;
    const std::atomic<bool>* cancelled;
    std::atomic<std::int64_t>* sent;
};

size_t read_block(char* out, size_t size, size_t count, void* user) {
    auto* src = static_cast<BlockSource*>(user);
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size * count), src->left));
    want = std::min<std::size_t>(want, 256 * 1024);
    if (want == 0) return 0;
    if (!src->limiter->take(want, *src->cancelled)) return CURL_READFUNC_ABORT;
    const ssize_t n = ::pread(src->fd, out, want, src->offset);
    if (n <= 0) return CURL_READFUNC_ABORT;
    src->offset += n;
    src->left -= n;
    src->sent->fetch_add(n);
    return static_cast<size_t>(n);
}

}  // namespace

std::int64_t block_size_for(std::int64_t size) {
    std::int64_t block = 4LL << 20;
    while (size > block * 1024) block *= 2;
    return block;
}

void SpeedLimiter::set(std::int64_t bytes_per_second) {
    std::lock_guard<std::mutex> lock(_mutex);
    _rate = bytes_per_second > 0 ? bytes_per_second : 0;
    _tokens = 0;
    _last_ns = now_ns();
}

bool SpeedLimiter::take(std::size_t n, const std::atomic<bool>& cancelled) {
    for (;;) {
        if (cancelled.load()) return false;
        std::int64_t wait_ns = 0;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_rate == 0) return true;
            const std::int64_t now = now_ns();
            _tokens = std::min<double>(_tokens + (now - _last_ns) * 1e-9 * _rate, static_cast<double>(_rate));
            _last_ns = now;
            if (_tokens >= static_cast<double>(n) || _tokens >= _rate) {
                _tokens -= static_cast<double>(n);
                return true;
            }
            wait_ns = static_cast<std::int64_t>((static_cast<double>(n) - _tokens) * 1e9 / _rate);
        }
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<std::int64_t>(wait_ns, 50'000'000)));
    }
}

FileUpload::FileUpload(const Session& session, SpeedLimiter& limiter, const std::atomic<bool>& cancelled)
    : _session(session), _limiter(limiter), _cancelled(cancelled) {}

UploadOutcome FileUpload::run(TaskRow& row, const std::function<void(const std::string&)>& keep_upload_id,
                              const std::function<void(std::int64_t)>& progress) {
    UploadOutcome out;
    const Session& s = _session;
    const std::string path = row.item.server_path;
    int fd = ::open(row.item.local_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {TCU_GONE, 0, ""};
    std::shared_ptr<int> closer(&fd, [](int* f) { ::close(*f); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {TCU_GONE, 0, ""};
    const std::int64_t size = st.st_size;
    row.item.size = size;
    std::string whole;
    std::vector<std::string> blocks;
    if (!digest_file(fd, size, whole, blocks)) return {TCU_GONE, 0, ""};
    if (_cancelled) return {TCU_FAILED, 0, ""};
    const std::string block_list = json(blocks).dump();
    Curl curl(curl_easy_init());
    if (!curl) return {TCU_NO_RESOURCE, 0, ""};

    // Where blocks go.
    json located = parse(get(curl.get(), s, _cancelled,
                             s.root + "rest/2.0/zdx/file?method=locateupload&upload_version=2.0&" + common_query(s)));
    std::string server = s.root;
    if (located.contains("servers") && located["servers"].is_array() && !located["servers"].empty() &&
        located["servers"][0].contains("server") && located["servers"][0]["server"].is_string()) {
        server = located["servers"][0]["server"].get<std::string>();
        if (server.empty() || server.back() != '/') server += '/';
    }

    std::string form = "path=" + escape(path) + "&size=" + std::to_string(size) + "&isdir=0&block_list=" +
                       block_list + "&autoinit=1&rtype=" + std::to_string(row.rtype) +
                       "&local_mtime=" + std::to_string(static_cast<std::int64_t>(st.st_mtime)) +
                       "&content-md5=" + whole;
    if (!row.upload_id.empty()) form += "&uploadid=" + escape(row.upload_id);
    if (size > 0 && !s.uk.empty()) {
        // Proof of holding the content: a slice at an offset both sides derive.
        const std::string now = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count());
        const std::uint64_t n = std::stoull(md5_hex(s.uk + whole + now).substr(0, 8), nullptr, 16);
        const std::int64_t length = std::min<std::int64_t>(size, 4096);
        const std::int64_t offset = static_cast<std::int64_t>(n % static_cast<std::uint64_t>(size - length + 1));
        std::string slice(static_cast<std::size_t>(length), '\0');
        if (::pread(fd, &slice[0], slice.size(), offset) == length) {
            form += "&data_time=" + now + "&data_offset=" + std::to_string(offset) +
                    "&data_length=" + std::to_string(length) + "&data_content=" + escape(base64(slice));
        }
    }
    const Reply pre_reply = post_form(curl.get(), s, _cancelled, api(s, "api/precreate?") + common_query(s), form);
    json pre = parse(pre_reply);
    if (_cancelled) return {TCU_FAILED, 0, ""};
    int err = error_of(pre);
    if (err != 0) {
        return {err == -10 ? TCU_QUOTA : TCU_FAILED, err, "",
                "precreate curl=" + std::to_string(pre_reply.curl) + " status=" + std::to_string(pre_reply.status)};
    }
    if (pre.value("return_type", 0) == 2) {
        progress(size);
        return {TCU_OK, 0, pre.contains("info") ? pre["info"].dump() : pre.dump()};
    }
    const std::string upload_id = pre.value("uploadid", std::string());
    if (upload_id.empty()) return {TCU_FAILED, -1, ""};
    if (upload_id != row.upload_id) {
        row.upload_id = upload_id;
        keep_upload_id(upload_id);
    }
    std::vector<int> needed;
    if (pre.contains("block_list") && pre["block_list"].is_array()) {
        for (const auto& i : pre["block_list"]) {
            if (i.is_number_integer() && i.get<int>() >= 0 && i.get<int>() < static_cast<int>(blocks.size())) {
                needed.push_back(i.get<int>());
            }
        }
    }
    const std::int64_t bs = block_size_for(size);
    auto block_length = [&](int seq) { return std::min<std::int64_t>(bs, size - bs * seq); };
    if (!needed.empty() && needed.size() < blocks.size()) {
        // A resumed upload: the service's own view of the parts it holds.
        json wanted = needed;
        json parts = parse(post_form(curl.get(), s, _cancelled, api(s, "api/batch/getpartlist?") + common_query(s),
                                     "uploadid=" + escape(upload_id) + "&path=" + escape(path) +
                                         "&part_list=" + wanted.dump()));
        if (parts.contains("part_list") && parts["part_list"].is_array()) {
            std::vector<int> still;
            for (int seq : needed) {
                bool held = false;
                for (const auto& p : parts["part_list"]) {
                    if (p.value("part_id", -1) == seq && p.value("part_size", std::int64_t{-1}) == block_length(seq) &&
                        p.value("part_md5", std::string()) == blocks[static_cast<std::size_t>(seq)]) {
                        held = true;
                    }
                }
                if (!held) still.push_back(seq);
            }
            needed = still;
        }
    }
    std::int64_t already = size;
    for (int seq : needed) already -= block_length(seq);
    std::atomic<std::int64_t> sent{0};
    progress(already);

    // The missing blocks, each channel on a connection of its own.
    std::atomic<std::size_t> next{0};
    std::atomic<int> failure{0};
    auto channel = [&] {
        Curl c(curl_easy_init());
        if (!c) {
            failure = -1;
            return;
        }
        for (std::size_t i = next++; i < needed.size() && failure == 0 && !_cancelled; i = next++) {
            const int seq = needed[i];
            BlockSource src{fd, bs * seq, block_length(seq), &_limiter, &_cancelled, &sent};
            const std::string url = server + "rest/2.0/zdx/superfile2?method=upload&" + common_query(s) +
                                    "&path=" + escape(path) + "&uploadid=" + escape(upload_id) +
                                    "&partseq=" + std::to_string(seq) + "&partoffset=" + std::to_string(bs * seq);
            Reply reply;
            curl_easy_reset(c.get());
            set_common(c.get(), s, _cancelled);
            // The block as the "file" part of a form, read from the file while it is sent.
            Mime mime(curl_mime_init(c.get()));
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, "file");
            curl_mime_filename(part, "blob");
            curl_mime_data_cb(part, static_cast<curl_off_t>(src.left), &read_block, nullptr, nullptr, &src);
            curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
            curl_easy_setopt(c.get(), CURLOPT_MIMEPOST, mime.get());
            curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, &collect);
            curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &reply.body);
            reply.curl = curl_easy_perform(c.get());
            curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &reply.status);
            json answer = parse(reply);
            if (reply.status != 200 || answer.value("md5", std::string()) != blocks[static_cast<std::size_t>(seq)]) {
                failure = error_of(answer) != 0 ? error_of(answer) : -1;
                return;
            }
        }
    };
    std::vector<std::thread> threads;
    const int count = std::max(1, std::min<int>(s.channels, static_cast<int>(needed.size())));
    std::atomic<bool> done{false};
    std::thread reporter([&] {
        while (!done) {
            progress(already + sent.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    for (int i = 0; i < count; ++i) threads.emplace_back(channel);
    for (auto& t : threads) t.join();
    done = true;
    reporter.join();
    if (_cancelled) return {TCU_FAILED, 0, ""};
    if (failure != 0) return {TCU_FAILED, failure.load(), ""};
    progress(size);

    std::string commit = "path=" + escape(path) + "&size=" + std::to_string(size) + "&isdir=0&uploadid=" +
                         escape(upload_id) + "&block_list=" + block_list + "&rtype=" + std::to_string(row.rtype) +
                         "&mode=1&local_mtime=" + std::to_string(static_cast<std::int64_t>(st.st_mtime));
    if (row.base_revision > 0) commit += "&base_revision=" + std::to_string(row.base_revision);
    json created = parse(post_form(curl.get(), s, _cancelled, api(s, "api/create?") + common_query(s), commit));
    err = error_of(created);
    if (err != 0) return {TCU_FAILED, err, ""};
    out.meta = created.dump();
    return out;
}

}  // namespace tcusdk
