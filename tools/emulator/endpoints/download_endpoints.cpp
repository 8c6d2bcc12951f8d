// File downloads from the storage host, whole or by byte range; the same path answers the
// locate-upload question.
#include <filesystem>

#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

constexpr int kNoSuchFile = 31066;

// "bytes=a-b", "bytes=a-" or "bytes=-n" against a size; false when unsatisfiable or malformed.
bool parse_range(const std::string& header, std::int64_t size, std::int64_t& first, std::int64_t& last) {
    if (header.rfind("bytes=", 0) != 0 || header.find(',') != std::string::npos) return false;
    std::string spec = header.substr(6);
    auto dash = spec.find('-');
    if (dash == std::string::npos) return false;
    std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    try {
        if (a.empty()) {
            if (b.empty()) return false;
            std::int64_t n = std::stoll(b);
            if (n <= 0) return false;
            first = std::max<std::int64_t>(0, size - n);
            last = size - 1;
        } else {
            first = std::stoll(a);
            last = b.empty() ? size - 1 : std::min<std::int64_t>(std::stoll(b), size - 1);
        }
    } catch (...) {
        return false;
    }
    return first >= 0 && first < size && first <= last;
}

testkit::HttpResponse download(EndpointContext& ctx) {
    std::string path = ctx.param("path");
    std::string space = ctx.space;
    // A share's download link names the share; the file is read from its owner's tree.
    if (ctx.has_param("shareid")) {
        auto where = resolve_share(ctx.emulator, ctx.param("shareid"), path);
        if (!where) return ctx.rest_error(404, kNoSuchFile, "file does not exist");
        space = where->first;
        path = where->second;
    } else if (ctx.has_param("msg_id")) {
        auto msg = ctx.emulator.fixtures().get("message/" + ctx.param("msg_id"));
        if (!msg || !msg->is_object()) return ctx.rest_error(404, kNoSuchFile, "file does not exist");
        space = ServiceEmulator::space_key(msg->value("uk", std::string()), msg->value("cid", std::string("0")));
        path = msg->value("path", std::string());
    }
    auto entry = ctx.store().find(space, path);
    if (!entry || entry->isdir) return ctx.rest_error(404, kNoSuchFile, "file does not exist");
    testkit::HttpResponse out;
    out.file_path = ctx.store().content_path(entry->md5);
    out.headers = {{"Content-Type", "application/octet-stream"},
                   {"Accept-Ranges", "bytes"},
                   {"Content-MD5", entry->md5},
                   {"ETag", entry->md5},
                   {"x-request-id", ctx.request_id}};
    if (entry->size == 0) {
        out.file_path.clear();
        return out;
    }
    std::string range = ctx.request.header("range");
    if (range.empty()) return out;
    std::int64_t first = 0, last = 0;
    if (!parse_range(range, entry->size, first, last)) {
        testkit::HttpResponse refused = ctx.rest_error(416, 31299, "range not satisfiable");
        refused.set_header("Content-Range", "bytes */" + std::to_string(entry->size));
        return refused;
    }
    out.status = 206;
    out.file_offset = static_cast<std::uint64_t>(first);
    out.file_length = last - first + 1;
    out.set_header("Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(entry->size));
    return out;
}

testkit::HttpResponse zdx_file(EndpointContext& ctx) {
    std::string method = ctx.param("method");
    if (method == "download") return download(ctx);
    if (method == "locateupload") return locate_upload_reply(ctx);
    return ctx.rest_error(400, 2, "unknown method");
}

}  // namespace

void register_download_endpoints(ServiceEmulator& emulator) {
    emulator.add_endpoint({"rest/2.0/zdx/file", {"/rest/2.0/zdx/file", "/mid_enterprise_v2/rest/2.0/zdx/file"}, "*",
                           Access::login, true, zdx_file});
}

}  // namespace emulator
