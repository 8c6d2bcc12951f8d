// The upload protocol: locate upload servers, precreate with the rapid-upload check, the part
// list of an upload being resumed, block upload, and the commit that creates the file.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tools/emulator/block_hasher.h"
#include "tools/emulator/digest.h"
#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

namespace fs = std::filesystem;

constexpr int kUnknownUpload = 31208;   // no upload with that id (or for another path)
constexpr int kBadPart = 31299;         // part number or offset outside the upload
constexpr int kPartTooLarge = 31364;    // more bytes than the block holds
constexpr int kBlockMismatch = 31365;   // a whole block whose MD5 is not the announced one
constexpr int kEtagMismatch = 31366;    // a resumed part whose kept bytes do not match the etag
constexpr int kBlockMissing = 31363;    // commit names a block the service does not hold

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::int64_t file_size_or(const std::string& path, std::int64_t fallback) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? fallback : static_cast<std::int64_t>(size);
}

std::int64_t expected_block_size(const UploadRecord& up, int partseq) {
    std::int64_t bs = block_size_for(up.size);
    return std::min<std::int64_t>(bs, up.size - bs * partseq);
}

// What the service holds of one part: its bytes (at the part's offset in the upload's data
// file) and their MD5, kept beside the data as "<seq>.part".
struct PartState {
    std::int64_t length = 0;
    std::string md5;
};

PartState read_part(CloudStore& store, const std::string& id, int seq) {
    PartState st;
    auto j = nlohmann::json::parse(read_file(store.part_path(id, seq) + ".part"), nullptr, false);
    if (j.is_object()) {
        st.length = j.value("length", std::int64_t{0});
        st.md5 = j.value("md5", std::string());
    }
    return st;
}

void write_part(CloudStore& store, const std::string& id, int seq, const PartState& st) {
    std::string path = store.part_path(id, seq) + ".part";
    {
        std::ofstream out(path + ".tmp", std::ios::trunc);
        out << nlohmann::json{{"length", st.length}, {"md5", st.md5}}.dump();
    }
    fs::rename(path + ".tmp", path);
}

void drop_part(CloudStore& store, const std::string& id, int seq) {
    std::error_code ec;
    fs::remove(store.part_path(id, seq) + ".part", ec);
}

// Bytes [offset, offset + size) of the upload's data file; shorter when the file is.
std::string read_data(CloudStore& store, const std::string& id, std::int64_t offset, std::int64_t size) {
    std::string out(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
    int fd = ::open(store.upload_data_path(id).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::pread(fd, &out[got], out.size() - got, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

bool write_data(CloudStore& store, const std::string& id, std::int64_t offset, const char* data, std::size_t size) {
    int fd = ::open(store.upload_data_path(id).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == size;
}

// A whole block whose MD5 was checked when it arrived.
bool part_complete(CloudStore& store, const UploadRecord& up, int partseq) {
    PartState st = read_part(store, up.id, partseq);
    return st.length == expected_block_size(up, partseq) && st.md5 == up.block_list[static_cast<std::size_t>(partseq)];
}

bool parse_md5_list(const std::string& raw, std::vector<std::string>& out) {
    auto j = nlohmann::json::parse(raw.empty() ? "[]" : raw, nullptr, false);
    if (!j.is_array()) return false;
    out.clear();
    for (const auto& item : j) {
        if (!item.is_string()) return false;
        out.push_back(item.get<std::string>());
    }
    return true;
}

std::int64_t quota_left(EndpointContext& ctx) {
    if (ctx.cid != "0") return INT64_MAX;
    return ctx.user->quota_total - ctx.store().used_bytes(ctx.space);
}

nlohmann::json created_info(const EndpointContext& ctx, const FileEntry& e) {
    return {{"fs_id", e.fs_id},       {"path", e.path},        {"server_filename", e.name()},
            {"name", e.name()},       {"size", e.size},        {"md5", e.md5},
            {"ctime", e.server_ctime}, {"mtime", e.server_mtime}, {"category", e.category},
            {"isdir", 0},             {"revision", e.revision}, {"owner_uk", std::stoll(ctx.user->uk)},
            {"file_key", "fk-" + std::to_string(e.fs_id)}};
}

// The check that proves the client holds the content: 4096 bytes at an offset both sides derive.
bool rapid_check_passes(EndpointContext& ctx, const std::string& content_md5, std::int64_t size) {
    if (!ctx.has_param("data_time") || ctx.cid != "0") return false;
    std::string data_time = ctx.param("data_time");
    std::string digest = md5_hex(ctx.user->uk + content_md5 + data_time);
    std::uint64_t n = std::stoull(digest.substr(0, 8), nullptr, 16);
    std::int64_t length = std::min<std::int64_t>(size, 4096);
    std::int64_t offset = static_cast<std::int64_t>(n % static_cast<std::uint64_t>(size - length + 1));
    if (ctx.int_param("data_length", -1) != length || ctx.int_param("data_offset", -1) != offset) return false;
    std::string claimed;
    base64_decode(ctx.param("data_content"), claimed);
    std::string actual(static_cast<std::size_t>(length), '\0');
    int fd = ::open(ctx.store().content_path(content_md5).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = ::pread(fd, actual.data(), actual.size(), offset);
    ::close(fd);
    return got == length && claimed == actual;
}

testkit::HttpResponse locate_upload(EndpointContext& ctx) {
    std::string server = ctx.emulator.server().base_url();
    return ctx.rest_reply({{"error_code", 0},
                           {"host", "127.0.0.1"},
                           {"server", nlohmann::json::array({server})},
                           {"servers", nlohmann::json::array({{{"server", server}}})},
                           {"bak_servers", nlohmann::json::array()},
                           {"quic_servers", nlohmann::json::array()},
                           {"client_ip", ctx.request.remote_address},
                           {"expire", 60}});
}

testkit::HttpResponse precreate(EndpointContext& ctx) {
    std::string path = ctx.param("path");
    if (!valid_path(path) || path == "/") return ctx.reply(-7, {{"errmsg", "invalid path"}});
    if (ctx.param("isdir") == "1") return ctx.reply(2, {{"errmsg", "folders are not uploaded"}});
    std::int64_t size = ctx.int_param("size", -1);
    std::vector<std::string> blocks;
    if (size < 0 || !parse_md5_list(ctx.raw_param("block_list"), blocks)) {
        return ctx.reply(2, {{"errmsg", "bad size or block_list"}});
    }
    std::int64_t bs = block_size_for(size);
    std::size_t expected = static_cast<std::size_t>((size + bs - 1) / bs);
    if (blocks.size() != expected && !(size == 0 && blocks.size() <= 1)) {
        return ctx.reply(2, {{"errmsg", "block_list does not fit the size"}});
    }
    if (size > quota_left(ctx)) return ctx.reply(-10, {{"errmsg", "quota exhausted"}});

    std::string content_md5 = ctx.param("content-md5");
    if (ctx.store().has_content(content_md5) &&
        file_size_or(ctx.store().content_path(content_md5), -1) == size && rapid_check_passes(ctx, content_md5, size)) {
        NewFile file{path, size, content_md5, blocks, ctx.int_param("local_ctime", 0), ctx.int_param("local_mtime", 0)};
        FileEntry entry;
        int rc = ctx.store().create_file(ctx.space, file, conflict_of_rtype(ctx.param("rtype"), Conflict::rename), entry);
        if (rc) return ctx.reply(rc, {{"errmsg", "cannot create"}, {"path", path}});
        ctx.emulator.users().add_change(ctx.user->uk, "user_volume");
        return ctx.reply(0, {{"return_type", 2}, {"path", entry.path}, {"info", created_info(ctx, entry)}});
    }

    std::optional<UploadRecord> up;
    if (!ctx.param("uploadid").empty()) up = ctx.store().upload(ctx.param("uploadid"));
    if (!up || up->space != ctx.space || up->path != path || up->size != size || up->block_list != blocks) {
        UploadRecord fresh{"", ctx.space, path, size, blocks, content_md5};
        fresh.id = ctx.store().begin_upload(fresh);
        up = fresh;
    }
    nlohmann::json needed = nlohmann::json::array();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (size > 0 && !part_complete(ctx.store(), *up, static_cast<int>(i))) needed.push_back(i);
    }
    return ctx.reply(0, {{"return_type", 1}, {"path", path}, {"uploadid", up->id}, {"block_list", needed}});
}

testkit::HttpResponse part_list(EndpointContext& ctx) {
    auto up = ctx.store().upload(ctx.param("uploadid"));
    if (!up || up->space != ctx.space) return ctx.reply(kUnknownUpload, {{"errmsg", "unknown upload id"}});
    auto wanted = nlohmann::json::parse(ctx.raw_param("part_list").empty() ? "[]" : ctx.raw_param("part_list"),
                                        nullptr, false);
    if (!wanted.is_array()) return ctx.reply(2, {{"errmsg", "bad part_list"}});
    std::int64_t bs = block_size_for(up->size);
    nlohmann::json parts = nlohmann::json::array();
    for (const auto& w : wanted) {
        if (!w.is_number_integer()) continue;
        int seq = w.get<int>();
        if (seq < 0 || seq >= static_cast<int>(up->block_list.size())) continue;
        PartState st = read_part(ctx.store(), up->id, seq);
        if (st.length <= 0) continue;
        std::string data = read_data(ctx.store(), up->id, bs * seq, st.length);
        parts.push_back({{"part_id", seq},
                         {"part_md5", md5_hex(data)},
                         {"part_crc32", crc32_hex(data)},
                         {"part_size", static_cast<std::int64_t>(data.size())}});
    }
    return ctx.reply(0, {{"part_list", parts}, {"uploadid", up->id}});
}

testkit::HttpResponse superfile2(EndpointContext& ctx) {
    auto hasher = std::dynamic_pointer_cast<BlockHasher>(ctx.request.observer);
    std::int64_t seq = ctx.int_param("partseq", -1);
    const std::string id = ctx.param("uploadid");
    auto up = ctx.store().upload(id);
    if (!up || up->space != ctx.space || up->path != ctx.param("path")) {
        return ctx.rest_error(404, kUnknownUpload, "upload id not found");
    }
    std::int64_t bs = block_size_for(up->size);
    if (seq < 0 || seq >= static_cast<std::int64_t>(up->block_list.size()) ||
        ctx.int_param("partoffset", -1) != seq * bs) {
        return ctx.rest_error(400, kBadPart, "part outside the upload");
    }
    const std::string& body = ctx.request.body;
    std::size_t start = 0, end = 0;
    if (!block_region(ctx.request.header("content-type"), body, start, end)) start = end = 0;
    const char* data = body.data() + start;
    const std::size_t size = end - start;
    const std::int64_t block = expected_block_size(*up, static_cast<int>(seq));

    std::int64_t keep = 0;
    std::string md5;
    if (ctx.has_param("x-part-offset")) {
        keep = ctx.int_param("x-part-offset", -1);
        PartState held = read_part(ctx.store(), up->id, static_cast<int>(seq));
        if (keep < 0 || held.length < keep) return ctx.rest_error(400, kBadPart, "part offset beyond the bytes held");
        std::string kept = read_data(ctx.store(), up->id, seq * bs, keep);
        if (static_cast<std::int64_t>(kept.size()) != keep) return ctx.rest_error(400, kBadPart, "part offset beyond the bytes held");
        if (md5_hex(kept) != ctx.param("x-part-etag")) return ctx.rest_error(400, kEtagMismatch, "part etag mismatch");
        if (keep + static_cast<std::int64_t>(size) > block) return ctx.rest_error(400, kPartTooLarge, "part too large");
        Md5Stream joined;
        joined.update(kept.data(), kept.size());
        joined.update(data, size);
        md5 = joined.finish();
    } else {
        if (static_cast<std::int64_t>(size) > block) {
            // Its first bytes may already stand where the part's did.
            if (hasher) drop_part(ctx.store(), up->id, static_cast<int>(seq));
            return ctx.rest_error(400, kPartTooLarge, "part too large");
        }
        if (!hasher || !hasher->finish(start, end, md5)) md5 = md5_hex(std::string(data, size));
    }
    const std::int64_t length = keep + static_cast<std::int64_t>(size);
    if (length == block && md5 != up->block_list[static_cast<std::size_t>(seq)]) {
        drop_part(ctx.store(), up->id, static_cast<int>(seq));
        return ctx.rest_error(400, kBlockMismatch, "block md5 mismatch");
    }
    if (!(hasher && hasher->stored() && keep == 0) && !write_data(ctx.store(), up->id, seq * bs + keep, data, size)) {
        return ctx.rest_error(500, 31299, "cannot keep the part");
    }
    write_part(ctx.store(), up->id, static_cast<int>(seq), PartState{length, md5});
    if (hasher && keep == 0 && length == block) hasher->taken();
    return ctx.rest_reply({{"md5", md5}, {"partseq", std::to_string(seq)}, {"uploadid", up->id}});
}

}  // namespace

testkit::HttpResponse commit_file(EndpointContext& ctx) {
    std::string path = ctx.param("path");
    if (!valid_path(path) || path == "/") return ctx.reply(-7, {{"errmsg", "invalid path"}});
    std::int64_t size = ctx.int_param("size", -1);
    std::vector<std::string> blocks;
    if (size < 0 || !parse_md5_list(ctx.raw_param("block_list"), blocks)) {
        return ctx.reply(2, {{"errmsg", "bad size or block_list"}});
    }
    auto up = ctx.store().upload(ctx.param("uploadid"));
    if (!up || up->space != ctx.space) return ctx.reply(kUnknownUpload, {{"errmsg", "unknown upload id"}});
    if (up->block_list != blocks || up->size != size) return ctx.reply(2, {{"errmsg", "commit differs from precreate"}});
    if (size > quota_left(ctx)) return ctx.reply(-10, {{"errmsg", "quota exhausted"}});
    if (ctx.has_param("base_revision")) {
        auto existing = ctx.store().find(ctx.space, path);
        std::int64_t base = ctx.int_param("base_revision", 0);
        if (existing && base > 0 && existing->revision != base) return ctx.reply(-30, {{"errmsg", "revision conflict"}});
    }
    // Every block was checked when it arrived; the digest of the whole file was carried on
    // with the blocks that came in order, so only blocks after those are read again.
    for (std::size_t i = 0; i < blocks.size() && size > 0; ++i) {
        if (!part_complete(ctx.store(), *up, static_cast<int>(i))) {
            return ctx.reply(kBlockMissing, {{"errmsg", "block missing"}, {"block", i}});
        }
    }
    const std::string data_path = ctx.store().upload_data_path(up->id);
    {
        int fd = ::open(data_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        if (fd >= 0) ::close(fd);
        if (!sized) return ctx.reply(kBlockMissing, {{"errmsg", "upload data missing"}});
    }
    int covered = 0;
    std::shared_ptr<Md5Stream> whole = ctx.emulator.upload_digests().covered(up->id, covered);
    std::int64_t bs = block_size_for(size);
    for (std::int64_t offset = bs * covered; offset < size; offset += bs) {
        std::string chunk = read_data(ctx.store(), up->id, offset, std::min(bs, size - offset));
        whole->update(chunk.data(), chunk.size());
    }
    // The content is linked, not moved: the upload stays whole until the file is created.
    std::string md5 = whole->finish();
    std::string content = ctx.store().content_path(md5);
    if (!ctx.store().has_content(md5) && ::link(data_path.c_str(), content.c_str()) != 0) {
        std::error_code ec;
        fs::copy_file(data_path, content, fs::copy_options::overwrite_existing, ec);
        if (ec) return ctx.reply(31299, {{"errmsg", "cannot keep the content"}});
    }
    NewFile file{path, size, md5, blocks, ctx.int_param("local_ctime", 0), ctx.int_param("local_mtime", 0)};
    FileEntry entry;
    int rc = ctx.store().create_file(ctx.space, file, conflict_of_rtype(ctx.param("rtype"), Conflict::rename), entry);
    if (rc) return ctx.reply(rc, {{"errmsg", rc == -8 ? "file already exists" : "cannot create"}, {"path", path}});
    ctx.store().end_upload(up->id);
    ctx.emulator.upload_digests().forget(up->id);
    ctx.emulator.users().add_change(ctx.user->uk, "user_volume");
    nlohmann::json info = created_info(ctx, entry);
    return ctx.reply(0, info);
}

void register_upload_endpoints(ServiceEmulator& emulator) {
    emulator.add_endpoint({"api/precreate", {"/api/precreate", "/mid_enterprise_v2/api/precreate"}, "*",
                           Access::common_query, true, precreate});
    emulator.add_endpoint({"api/batch/getpartlist", {"/api/batch/getpartlist", "/mid_enterprise_v2/api/getpartlist"},
                           "*", Access::common_query, true, part_list});
    EndpointSpec block{"rest/2.0/zdx/superfile2", {"/rest/2.0/zdx/superfile2"}, "*", Access::common_query, true,
                       superfile2};
    block.form_body = false;
    emulator.add_endpoint(block);
    // Block bodies are hashed while they arrive; a block that comes in order also carries
    // the whole file's digest on.
    emulator.server().set_body_observer([&emulator](const testkit::HttpRequest& head) -> std::shared_ptr<testkit::BodyObserver> {
        if (head.path != "/rest/2.0/zdx/superfile2" || head.query.count("x-part-offset")) return nullptr;
        std::string id = head.query_value("uploadid");
        std::string content_type = head.header("content-type");
        auto up = emulator.store().upload(id);
        auto user = emulator.users().by_cookie_header(head.header("cookie"));
        std::string cid = head.query_value("cid");
        int seq = std::atoi(head.query_value("partseq").c_str());
        // Only the uploader's own block of a known upload is stored while it arrives.
        if (!up || !user || up->space != ServiceEmulator::space_key(user->uk, cid.empty() ? "0" : cid) ||
            up->path != head.query_value("path") || seq < 0 || seq >= static_cast<int>(up->block_list.size()) ||
            head.query_value("partoffset") != std::to_string(block_size_for(up->size) * seq)) {
            return std::make_shared<BlockHasher>(content_type, nullptr);
        }
        auto running = emulator.upload_digests().claim(id, seq);
        std::string data_path = emulator.store().upload_data_path(id);
        std::int64_t offset = block_size_for(up->size) * seq;
        auto fd = std::shared_ptr<int>(new int(::open(data_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), [](int* f) {
            if (*f >= 0) ::close(*f);
            delete f;
        });
        BlockHasher::Sink sink = [fd, offset](std::size_t at, const char* data, std::size_t size) {
            std::size_t done = 0;
            while (*fd >= 0 && done < size) {
                ssize_t n = ::pwrite(*fd, data + done, size - done, static_cast<off_t>(offset + static_cast<std::int64_t>(at + done)));
                if (n <= 0) return false;
                done += static_cast<std::size_t>(n);
            }
            return *fd >= 0;
        };
        // Answered without the handler (a fault, a refused login): what the sink wrote was never
        // checked, so the part is asked for again. The claim on the running digest ends here.
        auto done = [&emulator, id, seq, claimed = running != nullptr](const std::shared_ptr<Md5Stream>& carried, bool finished) {
            if (!finished) drop_part(emulator.store(), id, seq);
            if (claimed) emulator.upload_digests().settle(id, seq, carried, carried != nullptr);
        };
        return std::make_shared<BlockHasher>(content_type, running, sink,
                                             static_cast<std::size_t>(expected_block_size(*up, seq)), done);
    });
}

// Shared with the download endpoint, which answers the same path for "method=download".
testkit::HttpResponse locate_upload_reply(EndpointContext& ctx) { return locate_upload(ctx); }

}  // namespace emulator
