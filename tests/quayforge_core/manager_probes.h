#pragma once

// Whether each managed class of the order table runs, read straight from its holder rather
// than through the table, so a row wired to the wrong holder shows.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "base/http/http_engine.h"
#include "base/ipc_message_manager.h"
#include "base/qlm/library_manager.h"
#include "base/setting/app_setting_manager.h"
#include "base/setting/debug_setting_manager.h"
#include "base/setting/personal_setting_manager.h"
#include "quayforge/core/manager_order.h"
#include "quayforge/httpengineadapter/http_engine_adapter.h"
#include "quayforge/enterprise/enterprise_manager.h"
#include "quayforge/productswitch/product_switch_manager.h"
#include "quayforge/sdk/aiengine/ai_engine_util_manager.h"
#include "quayforge/sdk/kernel/halvard_manager.h"
#include "quayforge/sdk/upload/upload_sdk_adapter.h"
#include "quayforge/sdk/kernel/lirrap2p_util_manager.h"
#include "quayforge/sdk/pluginsystem/plugin_system_sdk_adapter.h"
#include "quayforge/thirdticket/third_ticket_manager.h"
#include "quayforge/user/user_center.h"

namespace kernel_test {

inline const std::map<std::string, std::function<bool()>>& running() {
    static const std::map<std::string, std::function<bool()>> probes = {
        {"base::setting::DebugSettingManager", [] { return !!g_object_debug_setting_manager.get(); }},
        {"base::setting::AppSettingManager", [] { return !!g_object_app_setting_manager.get(); }},
        {"base::IPCMessageManager", [] { return !!g_object_ipc_message_manager.get(); }},
        {"base::qlm::LibraryManager", [] { return !!g_object_library_manager.get(); }},
        {"base::http::HttpEngine", [] { return !!g_object_http_engine.get(); }},
        {"base::setting::PersonalSettingManager", [] { return !!g_object_personal_setting_manager.get(); }},
        {"httpengineadapter::HttpEngineAdapter", [] { return !!g_object_http_engine_adapter.get(); }},
        {"sdk::Lirrap2pUtilManager", [] { return !!g_object_lirra_p2p_manager.get(); }},
        {"sdk::HalvardManager", [] { return !!g_object_halvard_manager.get(); }},
        {"sdk::UploadSdkAdapter", [] { return !!g_object_upload_sdk_adapter.get(); }},
        {"sdk::PluginSystemSdkAdapter", [] { return !!g_object_plugin_system_sdk_adapter.get(); }},
        {"sdk::AIEngineUtilManager", [] { return !!g_object_aiengine_manager.get(); }},
        {"user::UserCenter", [] { return !!g_object_user_center.get(); }},
        {"productswitch::ProductSwitchManager", [] { return !!g_object_product_switch_manager.get(); }},
        {"enterprise::EnterpriseManager", [] { return !!g_object_enterprise_manager.get(); }},
        {"thirdticket::ThirdTicketManager", [] { return !!g_object_third_ticket_manager.get(); }},
    };
    return probes;
}

// Every row of the table runs exactly when the order gives it a place.
inline void expect_running(quayforge::Order order) {
    for (const quayforge::ManagerSlot& slot : quayforge::manager_table()) {
        SCOPED_TRACE(slot.name);
        auto probe = running().find(slot.name);
        ASSERT_NE(probe, running().end()) << "every row of the table has a probe here";
        EXPECT_EQ(probe->second(), quayforge::rank_of(slot, order) > 0);
    }
}

// Rows that no stop order names (the ticket manager) keep running to the process's end.
inline bool never_stopped(const std::string& name) {
    for (const quayforge::ManagerSlot& slot : quayforge::manager_table()) {
        if (name == slot.name) return slot.normal_stop == 0 && slot.video_stop == 0;
    }
    return false;
}

inline void expect_none_running() {
    for (const auto& probe : running()) {
        SCOPED_TRACE(probe.first);
        if (never_stopped(probe.first)) continue;
        EXPECT_FALSE(probe.second());
    }
}

}  // namespace kernel_test
