// The upload protocol: locate upload servers, precreate with the rapid-upload check, the part
// list of an upload being resumed, block upload, and the commit that creates the file.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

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

std::string read_file(const std::string& path, std::int64_t limit = -1) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (limit >= 0 && static_cast<std::int64_t>(data.size()) > limit) data.resize(static_cast<std::size_t>(limit));
    return data;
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

bool part_complete(CloudStore& store, const UploadRecord& up, int partseq) {
    std::string part = store.part_path(up.id, partseq);
    if (file_size_or(part, -1) != expected_block_size(up, partseq)) return false;
    return md5_hex(read_file(part)) == up.block_list[static_cast<std::size_t>(partseq)];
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
    nlohmann::json parts = nlohmann::json::array();
    for (const auto& w : wanted) {
        if (!w.is_number_integer()) continue;
        int seq = w.get<int>();
        std::string data = read_file(ctx.store().part_path(up->id, seq));
        if (data.empty()) continue;
        parts.push_back({{"part_id", seq},
                         {"part_md5", md5_hex(data)},
                         {"part_crc32", crc32_hex(data)},
                         {"part_size", static_cast<std::int64_t>(data.size())}});
    }
    return ctx.reply(0, {{"part_list", parts}, {"uploadid", up->id}});
}

// The bytes of a block upload: the "file" part of a multipart form, or the body itself.
std::string block_bytes(const testkit::HttpRequest& request) {
    std::string type = request.header("content-type");
    auto b = type.find("boundary=");
    if (type.find("multipart/form-data") == std::string::npos || b == std::string::npos) return request.body;
    std::string boundary = type.substr(b + 9);
    if (!boundary.empty() && boundary.front() == '"') boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    const std::string& body = request.body;
    std::size_t start = body.find("--" + boundary);
    if (start == std::string::npos) return {};
    std::size_t head_end = body.find("\r\n\r\n", start);
    if (head_end == std::string::npos) return {};
    std::size_t data_start = head_end + 4;
    std::size_t data_end = body.find("\r\n--" + boundary, data_start);
    if (data_end == std::string::npos) return {};
    return body.substr(data_start, data_end - data_start);
}

testkit::HttpResponse superfile2(EndpointContext& ctx) {
    auto up = ctx.store().upload(ctx.param("uploadid"));
    if (!up || up->space != ctx.space || up->path != ctx.param("path")) {
        return ctx.rest_error(404, kUnknownUpload, "upload id not found");
    }
    std::int64_t seq = ctx.int_param("partseq", -1);
    std::int64_t bs = block_size_for(up->size);
    if (seq < 0 || seq >= static_cast<std::int64_t>(up->block_list.size()) ||
        ctx.int_param("partoffset", -1) != seq * bs) {
        return ctx.rest_error(400, kBadPart, "part outside the upload");
    }
    std::string data = block_bytes(ctx.request);
    std::string part = ctx.store().part_path(up->id, static_cast<int>(seq));
    std::int64_t keep = 0;
    if (ctx.has_param("x-part-offset")) {
        keep = ctx.int_param("x-part-offset", -1);
        std::string kept = read_file(part, keep);
        if (keep < 0 || static_cast<std::int64_t>(kept.size()) != keep) {
            return ctx.rest_error(400, kBadPart, "part offset beyond the bytes held");
        }
        if (md5_hex(kept) != ctx.param("x-part-etag")) return ctx.rest_error(400, kEtagMismatch, "part etag mismatch");
        data = kept + data;
    }
    std::int64_t block = expected_block_size(*up, static_cast<int>(seq));
    if (static_cast<std::int64_t>(data.size()) > block) return ctx.rest_error(400, kPartTooLarge, "part too large");
    std::string md5 = md5_hex(data);
    if (static_cast<std::int64_t>(data.size()) == block && md5 != up->block_list[static_cast<std::size_t>(seq)]) {
        std::error_code ec;
        fs::remove(part, ec);
        return ctx.rest_error(400, kBlockMismatch, "block md5 mismatch");
    }
    std::string temp = part + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    std::error_code ec;
    fs::remove(part + ".verified", ec);
    fs::rename(temp, part);
    // A whole block already checked here need not be hashed again by the commit.
    if (static_cast<std::int64_t>(data.size()) == block) std::ofstream(part + ".verified") << md5;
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
    // Join the blocks into one content file, checking each against its MD5.
    std::string temp = ctx.store().temp_path();
    Md5Stream whole;
    std::int64_t written = 0;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        std::vector<char> buffer(4 << 20);
        for (std::size_t i = 0; i < blocks.size() && size > 0; ++i) {
            std::string part = ctx.store().part_path(up->id, static_cast<int>(i));
            bool verified = read_file(part + ".verified") == blocks[i];
            std::ifstream in(part, std::ios::binary);
            Md5Stream block_md5;
            std::int64_t block_bytes_read = 0;
            while (in) {
                in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                std::streamsize n = in.gcount();
                if (n <= 0) break;
                if (!verified) block_md5.update(buffer.data(), static_cast<std::size_t>(n));
                whole.update(buffer.data(), static_cast<std::size_t>(n));
                out.write(buffer.data(), n);
                block_bytes_read += n;
            }
            bool good = verified || block_md5.finish() == blocks[i];
            if (!good || block_bytes_read != expected_block_size(*up, static_cast<int>(i))) {
                out.close();
                std::error_code ec;
                fs::remove(temp, ec);
                return ctx.reply(kBlockMissing, {{"errmsg", "block missing"}, {"block", i}});
            }
            written += block_bytes_read;
        }
    }
    if (written != size) {
        std::error_code ec;
        fs::remove(temp, ec);
        return ctx.reply(2, {{"errmsg", "size differs from the blocks"}});
    }
    std::string md5 = ctx.store().adopt_content_file(temp, whole.finish());
    NewFile file{path, size, md5, blocks, ctx.int_param("local_ctime", 0), ctx.int_param("local_mtime", 0)};
    FileEntry entry;
    int rc = ctx.store().create_file(ctx.space, file, conflict_of_rtype(ctx.param("rtype"), Conflict::rename), entry);
    if (rc) return ctx.reply(rc, {{"errmsg", rc == -8 ? "file already exists" : "cannot create"}, {"path", path}});
    ctx.store().end_upload(up->id);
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
}

// Shared with the download endpoint, which answers the same path for "method=download".
testkit::HttpResponse locate_upload_reply(EndpointContext& ctx) { return locate_upload(ctx); }

}  // namespace emulator
