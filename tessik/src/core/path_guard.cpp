#include "tessik/src/core/path_guard.h"

#include <libtorrent/bdecode.hpp>

namespace tessik {
namespace {

bool element_ok(lt::string_view name, std::string& offending) {
    const bool bad = name.empty() || name == "." || name == ".." ||
                     name.find('/') != lt::string_view::npos ||
                     name.find('\\') != lt::string_view::npos ||
                     name.find('\0') != lt::string_view::npos;
    if (bad) offending = std::string(name);
    return !bad;
}

bool tree_ok(const lt::bdecode_node& tree, std::string& offending, int depth) {
    if (depth > 100) return false;
    for (int i = 0; i < tree.dict_size(); ++i) {
        auto item = tree.dict_at(i);
        // a file's own entry is keyed by the empty text inside its name's dictionary
        if (item.first.empty() && depth > 0) continue;
        if (!element_ok(item.first, offending)) return false;
        if (item.second.type() == lt::bdecode_node::dict_t && !tree_ok(item.second, offending, depth + 1))
            return false;
    }
    return true;
}

}  // namespace

bool info_names_are_safe(const char* data, int size, std::string& offending) {
    lt::error_code ec;
    lt::bdecode_node info = lt::bdecode({data, size}, ec);
    if (ec || info.type() != lt::bdecode_node::dict_t) {
        offending = "info";
        return false;
    }
    lt::bdecode_node name = info.dict_find_string("name");
    if (name && !element_ok(name.string_value(), offending)) return false;
    if (lt::bdecode_node files = info.dict_find_list("files")) {
        for (int i = 0; i < files.list_size(); ++i) {
            lt::bdecode_node path = files.list_at(i).dict_find_list("path");
            if (!path) continue;
            for (int j = 0; j < path.list_size(); ++j) {
                if (!element_ok(path.list_string_value_at(j), offending)) return false;
            }
        }
    }
    if (lt::bdecode_node tree = info.dict_find_dict("file tree")) {
        if (!tree_ok(tree, offending, 0)) return false;
    }
    return true;
}

}  // namespace tessik
