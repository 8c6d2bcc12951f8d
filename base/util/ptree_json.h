#pragma once

#include <string>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

namespace base {
namespace util {

// Compact JSON object text of the tree, ending in a line feed (every leaf is a JSON
// string, "/" is written as "\/"); empty when the tree cannot be written as JSON.
std::string convert_ptree_to_string(const boost::property_tree::ptree& tree);
// The text from the first "[" to the last "]" of the tree's JSON text, or "[]".
std::string convert_ptree_to_arraystring(const boost::property_tree::ptree& tree);
// A JSON array of the children's values as strings (only '"' and '\' escaped).
std::string convert_ptree_to_str_arraystring(const boost::property_tree::ptree& tree);
// A JSON array of the children written as objects; "[]" when any child cannot be written.
std::string convert_ptree_to_obj_arraystring(const boost::property_tree::ptree& tree);
// A JSON array of the trees written as objects; trees that cannot be written are left out.
std::string convert_vector_ptree_to_string(const std::vector<boost::property_tree::ptree>& trees);
// The tree of a JSON text; empty for an empty or malformed text.
boost::property_tree::ptree convert_string_to_ptree(const std::string& text);
// Appends a copy of every child's subtree (keys dropped) to the vector.
bool convert_ptrees_to_vector(const boost::property_tree::ptree& tree,
                              std::vector<boost::property_tree::ptree>& trees);

}  // namespace util
}  // namespace base
