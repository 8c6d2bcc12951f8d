#include "quayforge/core/manager_order.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

struct Ranks {
    int normal_start, video_start, normal_stop, video_stop;
};

// The kernel's full table of managed classes and their places in the four orders.
const std::map<std::string, Ranks>& reference() {
    static const std::map<std::string, Ranks> table = {
        {"perf::ApiPerfManager", {1, 0, 1, 0}},
        {"base::setting::DebugSettingManager", {2, 1, 25, 9}},
        {"base::setting::AppSettingManager", {3, 2, 24, 8}},
        {"gamecenter::GameCenterManager", {4, 0, 19, 0}},
        {"file_trash::FileTrashManagerV2", {5, 0, 18, 0}},
        {"device::DeviceManager", {6, 7, 11, 3}},
        {"networkstate::NetworkStateManager", {7, 0, 2, 0}},
        {"webdetect::WebDetectManager", {8, 0, 12, 0}},
        {"ocpc::OcpcManager", {9, 0, 49, 0}},
        {"base::IPCMessageManager", {10, 4, 45, 6}},
        {"dragdownload::DragDownloadManager", {11, 0, 3, 0}},
        {"sdk::AIEngineUtilManager", {12, 0, 4, 0}},
        {"httpengineadapter::HttpEngineAdapter", {13, 3, 5, 7}},
        {"local_menu::LocalMenuManager", {14, 0, 38, 0}},
        {"listen_note::ListenNoteManager", {15, 0, 39, 0}},
        {"base::qlm::LibraryManager", {16, 5, 23, 5}},
        {"base::http::HttpEngine", {17, 6, 17, 4}},
        {"base::setting::PersonalSettingManager", {18, 0, 16, 0}},
        {"user::UserCenter", {19, 8, 15, 2}},
        {"filetransfer::FileTransManager", {20, 0, 13, 0}},
        {"sdk::MerrowSdkAdapter", {21, 0, 6, 0}},
        {"sdk::MerrowEntSdkAdapter", {22, 0, 10, 0}},
        {"mbox::MBoxManager", {23, 0, 28, 0}},
        {"recent::RecentManager", {24, 0, 27, 0}},
        {"safebox::SafeBoxManager", {25, 0, 29, 0}},
        {"thumbnail::FileThumbnailManager", {26, 0, 30, 0}},
        {"online_edit::OnlineEditManager", {27, 0, 31, 0}},
        {"online_edit::EntOnlineEditManager", {0, 0, 32, 0}},
        {"productswitch::ProductSwitchManager", {28, 0, 33, 0}},
        {"autobackup::PersonalAutoBackUpMgr", {29, 0, 34, 0}},
        {"remotedevice::RemoteDeviceTaskMgr", {30, 0, 36, 0}},
        {"cloudprint::CloudPrintManager", {31, 0, 37, 0}},
        {"removable_device::RemovableDeviceManager", {32, 0, 40, 0}},
        {"browserextension::BrowserExtensionManager", {33, 0, 41, 0}},
        {"clipboard::ClipboardManager", {34, 0, 42, 0}},
        {"search::SearchManager", {35, 0, 43, 0}},
        {"sharelink::ShareLinkManager", {36, 0, 46, 0}},
        {"reportlog::ReportLogManager", {37, 0, 47, 0}},
        {"plessan_cfg_mgr::PlessanConfigManager", {38, 0, 48, 0}},
        {"autobackup::EntAutoBackUpMgr", {39, 0, 35, 0}},
        {"seston::SestonTopmostManager", {40, 0, 44, 0}},
        {"sdk::PluginSystemSdkAdapter", {41, 0, 9, 0}},
        {"sdk::Lirrap2pUtilManager", {42, 0, 8, 0}},
        {"btdownload::BtDownloadManager", {43, 0, 7, 0}},
        {"device::DeviceInfoManager", {44, 0, 20, 0}},
        {"asr::AsrManager", {45, 0, 21, 0}},
        {"imageviewer::ImageViewerManager", {46, 0, 50, 0}},
        {"cowork::CollaborationWorkManager", {47, 0, 52, 0}},
        {"sdk::HalvardManager", {48, 0, 22, 0}},
        {"enterprise::EnterpriseManager", {49, 0, 51, 0}},
        {"sdk::UploadSdkAdapter", {50, 0, 14, 0}},
        {"player::PlayerManager", {0, 9, 26, 1}},
        {"videowall::VideoWallManager", {0, 10, 0, 0}},
        {"thirdticket::ThirdTicketManager", {0, 11, 0, 0}},
    };
    return table;
}

TEST(ManagerOrder, EveryRowKeepsItsPlaceInAllFourOrders) {
    std::set<std::string> seen;
    for (const quayforge::ManagerSlot& slot : quayforge::manager_table()) {
        SCOPED_TRACE(slot.name);
        EXPECT_TRUE(seen.insert(slot.name).second) << "listed twice";
        const auto it = reference().find(slot.name);
        ASSERT_NE(it, reference().end()) << "not a managed class of the kernel";
        EXPECT_EQ(slot.normal_start, it->second.normal_start);
        EXPECT_EQ(slot.video_start, it->second.video_start);
        EXPECT_EQ(slot.normal_stop, it->second.normal_stop);
        EXPECT_EQ(slot.video_stop, it->second.video_stop);
        EXPECT_NE(slot.start, nullptr);
        EXPECT_NE(slot.stop, nullptr);
    }
    EXPECT_FALSE(seen.empty());
}

TEST(ManagerOrder, RangesFollowTheRanksOfEachOrder) {
    const quayforge::Order orders[] = {quayforge::Order::normal_start, quayforge::Order::video_start,
                                       quayforge::Order::normal_stop, quayforge::Order::video_stop};
    for (quayforge::Order order : orders) {
        SCOPED_TRACE(static_cast<int>(order));
        const auto all = quayforge::slots_in(order, 1, 1000);
        for (size_t i = 1; i < all.size(); ++i) {
            EXPECT_LT(quayforge::rank_of(*all[i - 1], order), quayforge::rank_of(*all[i], order));
        }
        // Rows split over two ranges come out exactly once.
        const auto low = quayforge::slots_in(order, 1, 17);
        const auto high = quayforge::slots_in(order, 18, 1000);
        EXPECT_EQ(low.size() + high.size(), all.size());
    }
    // The settings stop only after the library manager.
    const auto stop = quayforge::slots_in(quayforge::Order::normal_stop, 1, 1000);
    std::vector<std::string> names;
    for (auto* slot : stop) names.push_back(slot->name);
    const auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(pos("base::qlm::LibraryManager"), pos("base::setting::AppSettingManager"));
    EXPECT_LT(pos("base::setting::AppSettingManager"), pos("base::setting::DebugSettingManager"));
}

}  // namespace
