#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

#include "base/util/json_bounds.h"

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
// Reads JSON text from outside into the tree: the one way in for host texts, replies and
// files. False for text beyond the bounds (nesting, size) or malformed, with the tree
// emptied and the reason in *error (never the text: it may carry cookies or tokens).
bool read_json_bounded(std::string_view text, boost::property_tree::ptree& tree, std::string* error = nullptr,
                       const JsonBounds& bounds = JsonBounds());
// The tree of a JSON text; empty for an empty, malformed or unbounded text.
boost::property_tree::ptree convert_string_to_ptree(const std::string& text);
// Appends a copy of every child's subtree (keys dropped) to the vector.
bool convert_ptrees_to_vector(const boost::property_tree::ptree& tree,
                              std::vector<boost::property_tree::ptree>& trees);

}  // namespace util
}  // namespace base
