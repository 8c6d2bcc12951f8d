#include "base/util/ptree_json.h"

#include <algorithm>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"

namespace base {
namespace util {

namespace pt = boost::property_tree;

namespace {

// Throws the writer's error for a tree JSON cannot hold.
std::string write_compact(const pt::ptree& tree) {
    std::ostringstream out;
    pt::write_json(out, tree, false);
    return out.str();
}

std::string escape_quote_and_backslash(const std::string& value) {
    std::string out;
    out.reserve(value.size() + 2);
    for (char c : value) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::string convert_ptree_to_string(const pt::ptree& tree) {
    try {
        return write_compact(tree);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "convert_ptree_to_string exception[%s]", e.what());
        return std::string();
    }
}

std::string convert_ptree_to_arraystring(const pt::ptree& tree) {
    if (tree.empty()) {
        return "[]";
    }
    std::string text;
    try {
        text = write_compact(tree);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "convert_ptree_to_string exception[%s]", e.what());
        return std::string();
    }
    const size_t open = text.find('[');
    const size_t close = text.rfind(']');
    if (open == std::string::npos || close == std::string::npos || open > close) {
        return "[]";
    }
    return text.substr(open, close - open + 1);
}

std::string convert_ptree_to_str_arraystring(const pt::ptree& tree) {
    try {
        std::string out = "[";
        bool first = true;
        for (const auto& child : tree) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            out += '"' + escape_quote_and_backslash(child.second.data()) + '"';
        }
        out.push_back(']');
        return out;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "convert_ptree_to_str_arraystring exception[%s]", e.what());
        return "[]";
    }
}

std::string convert_ptree_to_obj_arraystring(const pt::ptree& tree) {
    try {
        std::string out = "[";
        bool first = true;
        for (const auto& child : tree) {
            std::string text = write_compact(child.second);
            text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
            if (!first) {
                out.push_back(',');
            }
            first = false;
            out += text;
        }
        out.push_back(']');
        return out;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "convert_ptree_to_obj_arraystring exception[%s]", e.what());
        return "[]";
    }
}

std::string convert_vector_ptree_to_string(const std::vector<pt::ptree>& trees) {
    std::string out = "[";
    bool first = true;
    for (const auto& tree : trees) {
        const std::string text = convert_ptree_to_string(tree);
        if (text.empty()) {
            continue;  // already logged; the comma goes only between written trees
        }
        if (!first) {
            out.push_back(',');
        }
        first = false;
        out += text;
    }
    out.push_back(']');
    return out;
}

bool read_json_bounded(std::string_view text, pt::ptree& tree, std::string* error, const JsonBounds& bounds) {
    tree.clear();
    std::string reason = check_json_bounds(text, bounds);
    if (reason.empty()) {
        try {
            std::istringstream in{std::string(text)};
            pt::read_json(in, tree);
            return true;
        } catch (const std::exception& e) {
            reason = e.what();
            tree.clear();
        }
    }
    if (error != nullptr) {
        *error = reason;
    }
    return false;
}

pt::ptree convert_string_to_ptree(const std::string& text) {
    pt::ptree tree;
    if (text.empty()) {
        return tree;
    }
    std::string reason;
    if (!read_json_bounded(text, tree, &reason)) {
        // The text may be a login or cookie payload: its size goes to the log, not its bytes.
        const std::string shown = "<" + std::to_string(text.size()) + " bytes>";
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "convert_string_to_ptree parse data exception[%s][%s]", shown.c_str(),
                     reason.c_str());
    }
    return tree;
}

bool convert_ptrees_to_vector(const pt::ptree& tree, std::vector<pt::ptree>& trees) {
    try {
        for (const auto& child : tree) {
            trees.push_back(child.second);
        }
        return true;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "convert_ptrees_to_vector exception[%s]", e.what());
        return false;
    }
}

}  // namespace util
}  // namespace base
