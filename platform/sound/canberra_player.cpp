#include <canberra.h>
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sound/event_sound_player.h"

namespace platform {
namespace sound {

namespace {

struct ContextDeleter {
    void operator()(ca_context* context) const { ca_context_destroy(context); }
};
struct ProplistDeleter {
    void operator()(ca_proplist* list) const { ca_proplist_destroy(list); }
};
using ContextPtr = std::unique_ptr<ca_context, ContextDeleter>;
using ProplistPtr = std::unique_ptr<ca_proplist, ProplistDeleter>;

// One context for the process's sounds; libcanberra locks the context itself. Each sound gets
// an id of its own so that playing one never cancels another.
class CanberraPlayer : public EventSoundPlayer {
public:
    explicit CanberraPlayer(ContextPtr context) : _context(std::move(context)) {}

    bool play_file(const std::string& path) override {
        ca_proplist* raw = nullptr;
        if (path.empty() || ca_proplist_create(&raw) != CA_SUCCESS) return false;
        ProplistPtr props(raw);
        ca_proplist_sets(props.get(), CA_PROP_MEDIA_FILENAME, path.c_str());
        ca_proplist_sets(props.get(), CA_PROP_MEDIA_ROLE, "event");
        // The file is read afresh each time: the resources may change under a running client.
        ca_proplist_sets(props.get(), CA_PROP_CANBERRA_CACHE_CONTROL, "never");
        return ca_context_play_full(_context.get(), _next_id.fetch_add(1), props.get(), nullptr, nullptr) ==
               CA_SUCCESS;
    }

private:
    ContextPtr _context;
    std::atomic<uint32_t> _next_id{1};
};

// libcanberra loads its output driver as a module and unloads it when a context goes, while
// the driver's playing threads may still be finishing inside it. The loaded drivers are made
// resident, so such a thread never runs in unmapped code.
void keep_drivers_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) -> int {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/libcanberra-0.") != std::string::npos) {
                dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

}  // namespace

std::shared_ptr<EventSoundPlayer> make_canberra_player() {
    ca_context* raw = nullptr;
    if (ca_context_create(&raw) != CA_SUCCESS) return nullptr;
    ContextPtr context(raw);
    ca_context_change_props(context.get(), CA_PROP_APPLICATION_NAME, "Tolmera Cumbrel", nullptr);
    // The sound theme is the desktop's, freedesktop's by default; opening picks the output.
    if (ca_context_open(context.get()) != CA_SUCCESS) return nullptr;
    keep_drivers_loaded();
    return std::make_shared<CanberraPlayer>(std::move(context));
}

}  // namespace sound
}  // namespace platform
