#include "quayforge/core/manager_order.h"

#include <algorithm>

#include "base/http/http_engine.h"
#include "base/ipc_message_manager.h"
#include "base/qlm/library_manager.h"
#include "base/setting/app_setting_manager.h"
#include "base/setting/debug_setting_manager.h"
#include "base/setting/personal_setting_manager.h"
#include "quayforge/core/http_engine_setup.h"
#include "quayforge/httpengineadapter/http_engine_adapter.h"
#include "quayforge/sdk/aiengine/ai_engine_util_manager.h"
#include "quayforge/sdk/kernel/halvard_manager.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "quayforge/sdk/upload/upload_sdk_adapter.h"
#include "quayforge/sdk/pluginsystem/plugin_system_sdk_adapter.h"
#include "quayforge/enterprise/enterprise_manager.h"
#include "quayforge/productswitch/product_switch_manager.h"
#include "quayforge/thirdticket/third_ticket_manager.h"
#include "quayforge/user/user_center.h"

namespace quayforge {
namespace {

template <typename T, base::SafeRefcountObject<T>* holder>
BrowserCode start_holder() {
    return holder->initialize();
}

template <typename T, base::SafeRefcountObject<T>* holder>
void stop_holder() {
    holder->uninitialize();
}

void load_debug_settings(const std::string& cache_dir, bool) {
    if (auto manager = g_object_debug_setting_manager.get()) (void)manager->load_data(cache_dir);
}

void load_app_settings(const std::string& cache_dir, bool local_player) {
    if (auto manager = g_object_app_setting_manager.get()) (void)manager->load_data(cache_dir, local_player);
}

// The engine keeps cookies only from the service's hosts, read from the settings loaded
// just before.
void setup_http_engine(const std::string&, bool) { configure_http_engine(); }

#define HOLDER(T, holder) &start_holder<T, &holder>, &stop_holder<T, &holder>

}  // namespace

const std::vector<ManagerSlot>& manager_table() {
    // name, normal start, video start, normal stop, video stop, holder, after start
    static const std::vector<ManagerSlot> table = {
        {"base::setting::DebugSettingManager", 2, 1, 25, 9,
         HOLDER(base::setting::DebugSettingManager, g_object_debug_setting_manager), &load_debug_settings},
        {"base::setting::AppSettingManager", 3, 2, 24, 8,
         HOLDER(base::setting::AppSettingManager, g_object_app_setting_manager), &load_app_settings},
        {"base::IPCMessageManager", 10, 4, 45, 6,
         HOLDER(base::IPCMessageManager, g_object_ipc_message_manager), nullptr},
        {"httpengineadapter::HttpEngineAdapter", 13, 3, 5, 7,
         HOLDER(httpengineadapter::HttpEngineAdapter, g_object_http_engine_adapter), nullptr},
        {"base::qlm::LibraryManager", 16, 5, 23, 5,
         HOLDER(base::qlm::LibraryManager, g_object_library_manager), nullptr},
        {"base::http::HttpEngine", 17, 6, 17, 4,
         HOLDER(base::http::HttpEngine, g_object_http_engine), &setup_http_engine},
        {"base::setting::PersonalSettingManager", 18, 0, 16, 0,
         HOLDER(base::setting::PersonalSettingManager, g_object_personal_setting_manager), nullptr},
        {"user::UserCenter", 19, 8, 15, 2, HOLDER(user::UserCenter, g_object_user_center), nullptr},
        {"productswitch::ProductSwitchManager", 28, 0, 33, 0,
         HOLDER(productswitch::ProductSwitchManager, g_object_product_switch_manager), nullptr},
        {"enterprise::EnterpriseManager", 49, 0, 51, 0,
         HOLDER(enterprise::EnterpriseManager, g_object_enterprise_manager), nullptr},
        // Started by the reduced start only and never stopped.
        {"thirdticket::ThirdTicketManager", 0, 11, 0, 0,
         HOLDER(thirdticket::ThirdTicketManager, g_object_third_ticket_manager), nullptr},
        {"sdk::Lirrap2pUtilManager", 42, 0, 8, 0,
         HOLDER(sdk::Lirrap2pUtilManager, g_object_lirra_p2p_manager), nullptr},
        {"sdk::HalvardManager", 48, 0, 22, 0, HOLDER(sdk::HalvardManager, g_object_halvard_manager), nullptr},
        {"sdk::UploadSdkAdapter", 50, 0, 14, 0, HOLDER(sdk::UploadSdkAdapter, g_object_upload_sdk_adapter), nullptr},
        {"sdk::PluginSystemSdkAdapter", 41, 0, 9, 0,
         HOLDER(sdk::PluginSystemSdkAdapter, g_object_plugin_system_sdk_adapter), nullptr},
        {"sdk::AIEngineUtilManager", 12, 0, 4, 0, HOLDER(sdk::AIEngineUtilManager, g_object_aiengine_manager), nullptr},
    };
    return table;
}

int rank_of(const ManagerSlot& slot, Order order) {
    switch (order) {
        case Order::normal_start: return slot.normal_start;
        case Order::video_start: return slot.video_start;
        case Order::normal_stop: return slot.normal_stop;
        case Order::video_stop: return slot.video_stop;
    }
    return 0;
}

std::vector<const ManagerSlot*> slots_in(Order order, int first, int last) {
    std::vector<const ManagerSlot*> out;
    for (const ManagerSlot& slot : manager_table()) {
        const int rank = rank_of(slot, order);
        if (rank > 0 && rank >= first && rank <= last) out.push_back(&slot);
    }
    std::sort(out.begin(), out.end(),
              [order](const ManagerSlot* a, const ManagerSlot* b) { return rank_of(*a, order) < rank_of(*b, order); });
    return out;
}

void run_order(Order order, int first, int last, const std::string& cache_dir) {
    const bool starting = order == Order::normal_start || order == Order::video_start;
    for (const ManagerSlot* slot : slots_in(order, first, last)) {
        if (!starting) {
            slot->stop();
            continue;
        }
        if (slot->start() == 0 && slot->after_start != nullptr) {
            slot->after_start(cache_dir, order == Order::video_start);
        }
    }
}

}  // namespace quayforge
