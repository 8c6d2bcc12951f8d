#include "quayforge/core/kallun_config_manager.h"

#include <boost/property_tree/ptree.hpp>

#include "base/platform/platform_library.h"
#include "base/qlm/library_function.h"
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
    const auto function =
        base::qlm::find_library_function(base::platform::kLibraryKallunAgent, KALLUN_AGENT_LOGDEV_SETOPT_SYMBOL);
    if (!function) return 0;
    (void)function.as<KallunAgentLogdevSetoptFunction>()(nullptr, kAgentOption, text.c_str());
    return 0;
}

}  // namespace sdk
