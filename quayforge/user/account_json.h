#pragma once

#include <cstdint>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

// Reading replies and host texts of the account services: every text from outside goes
// through read_json (bounded), every number through the strict readers.
namespace user {

// False, with the reason, for a text that is not JSON or lies beyond the size and nesting
// bounds; the tree is then empty.
bool read_json(const std::string& text, boost::property_tree::ptree& tree, std::string& error);
// A whole decimal integer (a JSON number or a string of digits) at the path; throws
// std::runtime_error naming the path when it is missing or not an integer.
std::int64_t need_int64(const boost::property_tree::ptree& tree, const std::string& path);
std::int32_t need_int32(const boost::property_tree::ptree& tree, const std::string& path);
// The same without throwing: false when missing or not an integer, `value` untouched.
bool read_int64(const boost::property_tree::ptree& tree, const std::string& path, std::int64_t& value);
bool read_int32(const boost::property_tree::ptree& tree, const std::string& path, std::int32_t& value);
// "true"/"false"/"1"/"0" at the path; false when missing or anything else.
bool read_bool(const boost::property_tree::ptree& tree, const std::string& path, bool& value);
// Compact JSON text of the tree without the writer's closing line feed; "{}" for an empty tree.
std::string json_text(const boost::property_tree::ptree& tree);
// Seconds since the epoch of the kernel's wall clock.
std::int64_t wall_seconds();

}  // namespace user
