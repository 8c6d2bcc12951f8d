#include "standins/qlm/ai_engine_client.h"

#include "standins/qlm/sync_call.h"

namespace qlm {
namespace {

// The error code of a result whose request the plugin host never answered.
constexpr std::int32_t kHostLost = -1;

aiengine::OcrResult from_wire(const plugin::mojom::OcrResult& wire) {
    aiengine::OcrResult result;
    for (const auto& box : wire.boxes) {
        aiengine::OcrBox out;
        const plugin::mojom::Point* points[4] = {&box.top_left, &box.top_right, &box.bottom_right, &box.bottom_left};
        for (int i = 0; i < 4; ++i) out.points[i] = {points[i]->x, points[i]->y};
        result.boxes.push_back(out);
    }
    result.texts = wire.texts;
    result.error_code = wire.error_code;
    return result;
}

template <typename Send>
std::int32_t call_result(const ServiceConnection<plugin::mojom::AIEngineServer>& connection, Send send) {
    auto remote = connection.remote();
    if (!remote) return PLUGIN_SDK_NO_COMPONENT;
    auto answer = call_sync<std::int32_t>(connection.loop(), [&](auto reply) { send(*remote, std::move(reply)); });
    return answer ? std::get<0>(*answer) : PLUGIN_SDK_FAILED;
}

}  // namespace

std::int32_t AIEngineClient::aiengine_init() {
    return call_result(_connection, [](auto& remote, auto reply) { remote->aiengine_init(std::move(reply)); });
}

std::int32_t AIEngineClient::aiengine_uninit() {
    return call_result(_connection, [](auto& remote, auto reply) { remote->aiengine_uninit(std::move(reply)); });
}

std::int32_t AIEngineClient::aiengine_ocr(const char* image_path, bool flag_a, bool flag_b, std::int32_t* cookie,
                                          plugin::OcrResultCallback done) {
    if (image_path == nullptr || cookie == nullptr || done == nullptr) return PLUGIN_SDK_INVALID_ARGUMENT;
    auto remote = _connection.remote();
    if (!remote) return PLUGIN_SDK_NO_COMPONENT;
    // Cookies start at 1 so that no request has the caller's "not set" value.
    std::int32_t id = ++_next_cookie;
    if (id <= 0) {
        _next_cookie = 1;
        id = 1;
    }
    *cookie = id;
    // A host that goes away before answering still answers the caller: with no boxes and
    // an error code of its own, always from the library's thread, never inside this call.
    auto lost = [done, id] {
        aiengine::OcrResult result;
        result.error_code = kHostLost;
        done(id, &result);
    };
    std::weak_ptr<ipc::MessageLoop> loop = _connection.loop();
    ipc::ReplyCallback<std::int64_t, plugin::mojom::OcrResult> reply(
        [done, id](const std::int64_t&, const plugin::mojom::OcrResult& wire) {
            const aiengine::OcrResult result = from_wire(wire);
            done(id, &result);
        },
        [loop, lost] {
            auto target = loop.lock();
            if (!target || !target->post_task(lost)) lost();
        });
    (*remote)->aiengine_ocr(image_path, flag_a, flag_b, id, std::move(reply));
    return PLUGIN_SDK_OK;
}

}  // namespace qlm
