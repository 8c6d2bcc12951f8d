// The bounded JSON reader every reply and every host call goes through: whatever it
// accepts and the writer can express (a bare top-level value it cannot) must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "base/util/ptree_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)base::util::check_json_bounds(text);
    boost::property_tree::ptree tree;
    std::string error;
    if (!base::util::read_json_bounded(text, tree, &error)) return 0;
    const std::string written = base::util::convert_ptree_to_string(tree);
    boost::property_tree::ptree again;
    if (!written.empty() && !base::util::read_json_bounded(written, again, &error)) abort();
    std::vector<boost::property_tree::ptree> items;
    (void)base::util::convert_ptrees_to_vector(tree, items);
    return 0;
}
