#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/util/ptree_json.h"
#include "quayforge/sdk/upload/upload_sdk_adapter.h"
#include "quayforge/user/user_center.h"
#include "quayforge/utility/peer_managers.h"
#include "tests/quayforge_sdk/sdk_fixture.h"
#include "tools/testkit/wait_until.h"

namespace sdk_test {

// The transfer manager's upload handlers as a recording slot: each report kept as JSON.
class RecordingUploadTasks : public utility::peers::UploadTaskPeer {
public:
    struct Report {
        std::string kind;
        std::string json;
        std::int64_t cookie = 0;
        int error = 0;
        int total = 0;
    };
    BrowserCode on_file_upload_cmd_changed(int bits) override { return keep({"changed", std::to_string(bits)}); }
    BrowserCode on_upload_task_cmd_error(const std::string& path, bool is_dir, int error) override {
        return keep({"error", path + "|" + std::to_string(is_dir), 0, error});
    }
    BrowserCode on_file_upload_task_processor_start(const boost::property_tree::ptree& tree) override {
        return keep({"start", text(tree)});
    }
    BrowserCode on_file_upload_task_processor_progress(const boost::property_tree::ptree& tree) override {
        return keep({"progress", text(tree)});
    }
    BrowserCode on_file_upload_task_processor_end(const boost::property_tree::ptree& tree) override {
        return keep({"end", text(tree)});
    }
    BrowserCode on_file_upload_task_cmd_generated(const boost::property_tree::ptree& tree) override {
        return keep({"generated", text(tree)});
    }
    BrowserCode on_select_upload_history_items_return(std::int64_t cookie, int error,
                                                      const boost::property_tree::ptree& items, int total) override {
        return keep({"history", text(items), cookie, error, total});
    }
    BrowserCode on_search_upload_history_items_return(std::int64_t cookie, int error,
                                                      const std::vector<boost::property_tree::ptree>& items) override {
        boost::property_tree::ptree array;
        for (const auto& item : items) array.push_back({"", item});
        return keep({"search", text(array), cookie, error, static_cast<int>(items.size())});
    }

    std::vector<Report> reports(const std::string& kind = "") {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Report> out;
        for (const auto& r : all) {
            if (kind.empty() || r.kind == kind) out.push_back(r);
        }
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        all.clear();
    }

private:
    static std::string text(const boost::property_tree::ptree& tree) {
        // An empty node is written as "" by the writer: keep it apart from a filled one.
        return tree.empty() && tree.data().empty() ? std::string("<empty>") : base::util::convert_ptree_to_string(tree);
    }
    BrowserCode keep(Report report) {
        std::lock_guard<std::mutex> lock(mutex);
        all.push_back(std::move(report));
        return 0;
    }
    std::mutex mutex;
    std::vector<Report> all;
};

// The adapter in its holder, the user centre, and the recording transfer manager.
class UploadFixture : public SdkFixture {
protected:
    void SetUp() override {
        SdkFixture::SetUp();
        store().put("application", "upload_personal_app_id", "146207");
        store().put("application", "upload_enterprise_app_id", "47120896");
        tasks = boost::make_shared<RecordingUploadTasks>();
        utility::peers::set_upload_task_manager(tasks);
        ASSERT_EQ(0, g_object_user_center.initialize());
        ASSERT_EQ(0, g_object_upload_sdk_adapter.initialize());
    }
    void TearDown() override {
        g_object_upload_sdk_adapter.uninitialize();
        g_object_user_center.uninitialize();
        utility::peers::set_upload_task_manager(nullptr);
        SdkFixture::TearDown();
    }
    boost::shared_ptr<sdk::UploadSdkAdapter> adapter() { return g_object_upload_sdk_adapter.get(); }

    boost::shared_ptr<RecordingUploadTasks> tasks;
};

}  // namespace sdk_test
