#include "quayforge/core/kallun_config_manager.h"

#include <boost/property_tree/ptree.hpp>

#include "base/platform/platform_library.h"
#include "base/qlm/library_manager.h"
#include "base/util/ptree_json.h"
#include "standins/kallunagent/kallun_agent.h"

namespace sdk {
namespace {

constexpr int kAgentOption = 10004;

}  // namespace

BrowserCode KallunConfigManager::set_cid(const std::string& cid) {
    boost::property_tree::ptree tree;
    tree.put("cid", cid);
    const std::string text = base::util::convert_ptree_to_string(tree);
    auto libraries = utility::get_library_manager();
    if (!libraries) return 0;
    void* address = nullptr;
    if (libraries->get_proc_addr(base::platform::kLibraryKallunAgent, KALLUN_AGENT_LOGDEV_SETOPT_SYMBOL, &address) !=
        0) {
        return 0;
    }
    (void)reinterpret_cast<KallunAgentLogdevSetoptFunction>(address)(nullptr, kAgentOption, text.c_str());
    return 0;
}

}  // namespace sdk
