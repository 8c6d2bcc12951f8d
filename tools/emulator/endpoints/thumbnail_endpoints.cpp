// Thumbnails of cloud files. The emulator does not scale: an image file's thumbnail is the
// image itself, a video's a fixed small JPEG.
#include "tools/emulator/endpoints/endpoints.h"
#include "tools/emulator/service_emulator.h"

namespace emulator {
namespace {

constexpr int kBadParameter = 2;
constexpr int kNoSuchFile = 31066;
constexpr int kNoThumbnail = 31314;  // a kind of file without a picture

testkit::HttpResponse thumbnail(EndpointContext& ctx) {
    std::int64_t width = ctx.int_param("width", 0), height = ctx.int_param("height", 0);
    std::int64_t quality = ctx.int_param("quality", -1);
    if (ctx.param("method") != "generate" || ctx.param("path").empty() || width < 1 || height < 1 || width > 4096 ||
        height > 4096 || quality < 0 || quality > 100) {
        return ctx.rest_error(400, kBadParameter, "bad method, path, size or quality");
    }
    auto e = ctx.store().find(ctx.space, ctx.param("path"));
    if (!e || e->isdir) return ctx.rest_error(404, kNoSuchFile, "file does not exist");
    if (e->category != 1 && e->category != 3) return ctx.rest_error(400, kNoThumbnail, "no thumbnail for this kind of file");
    testkit::HttpResponse out;
    out.headers = {{"Content-Type", "image/jpeg"}, {"x-request-id", ctx.request_id}};
    if (e->category == 3 && e->size > 0) {
        out.file_path = ctx.store().content_path(e->md5);
    } else {
        out.body = small_jpeg();
    }
    return out;
}

}  // namespace

void register_thumbnail_endpoints(ServiceEmulator& emulator) {
    emulator.add_endpoint({"rest/2.0/zdx/thumbnail", {"/rest/2.0/zdx/thumbnail"}, "*", Access::common_query, true, thumbnail});
}

}  // namespace emulator
