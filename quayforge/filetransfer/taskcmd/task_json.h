#pragma once

#include <string>

#include <boost/property_tree/ptree.hpp>

namespace filetransfer {
namespace task_json {

// Host objects carry every value as a JSON string: numbers in decimal.
template <typename Number>
void put(boost::property_tree::ptree& tree, const char* key, Number value) {
    tree.put(key, std::to_string(value));
}
template <typename Number>
void add(boost::property_tree::ptree& tree, const char* key, Number value) {
    tree.add(key, std::to_string(value));
}

}  // namespace task_json
}  // namespace filetransfer
