// Local copy and move of files for the host.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "quayforge/core/quayforge.h"
#include "base/util/ptree_json.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCopy = 0;
constexpr int kMove = 1;

// Copies a file, link or folder tree to `target`, which must not exist yet.
void copy_tree(const fs::path& source, const fs::path& target) {
    const fs::file_status status = fs::symlink_status(source);
    if (fs::is_symlink(status)) {
        fs::copy_symlink(source, target);
    } else if (fs::is_directory(status)) {
        fs::create_directory(target, source);
        for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
            copy_tree(entry.path(), target / entry.path().filename());
        }
    } else if (fs::is_regular_file(status)) {
        fs::copy_file(source, target);
        fs::last_write_time(target, fs::last_write_time(source));
    } else {
        throw fs::filesystem_error("cannot copy a special file", source, target,
                                   std::make_error_code(std::errc::operation_not_supported));
    }
}

// A rename cannot cross volumes: the data is copied beside the target under a private name,
// put in place with a rename, and only then is the source removed. A failed copy leaves the
// source as it was and no partial target.
void move_across_volumes(const fs::path& source, const fs::path& target) {
    const fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + ".moving." + std::to_string(::getpid()));
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    try {
        copy_tree(source, temporary);
        fs::rename(temporary, target);
    } catch (...) {
        fs::remove_all(temporary, ignored);
        throw;
    }
    fs::remove_all(source);
}

void move_path(const fs::path& source, const fs::path& target) {
    std::error_code error;
    fs::rename(source, target, error);
    if (!error) return;
    if (error.value() != EXDEV) throw fs::filesystem_error("rename", source, target, error);
    move_across_volumes(source, target);
}

int operate_pair(int operation, const boost::property_tree::ptree& pair) {
    if (operation != kCopy && operation != kMove) return 8;
    const auto source = pair.get_optional<std::string>("src_path");
    const auto target = pair.get_optional<std::string>("dst_path");
    if (!source || !target) return 7;
    if (!BASE_CHECK(!source->empty())) return 7;
    if (!BASE_CHECK(!target->empty())) return 7;
    try {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(*source, error);
        if (!fs::exists(status)) {
            if (error && error != std::errc::no_such_file_or_directory) {
                throw fs::filesystem_error("status", *source, error);
            }
            return 0;
        }
        if (operation == kMove) {
            move_path(*source, *target);
        } else {
            fs::copy_file(*source, *target, fs::copy_options::none);
        }
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "operate file op type %d %s to %s exception[%s]", operation,
                     source->c_str(), target->c_str(), e.what());
        return 1;
    }
}

}  // namespace

extern "C" {

int quayforge_operate_local_file(int operation, const char* json) {
    if (!BASE_CHECK(json != nullptr)) return 5;
    boost::property_tree::ptree document;
    std::string error;
    if (!base::util::read_json_bounded(json, document, &error)) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "operate_local_file exception[%s]", error.c_str());
        return 1;
    }
    if (!BASE_CHECK(!document.empty())) return 7;
    const auto list = document.get_child_optional("list");
    if (!list) return 7;
    for (const auto& element : *list) {
        const int answer = operate_pair(operation, element.second);
        if (answer != 0) return answer;
    }
    return 0;
}

}  // extern "C"
