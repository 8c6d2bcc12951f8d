#include "base/transfer_file_storage.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "base/internal_log.h"
#include "base/platform/app_folders.h"
#include "base/setting/settings_xml.h"

namespace base {
namespace {

using boost::property_tree::ptree;

std::mutex g_folder_mutex;
std::string g_service_folder;

std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::string();
    }
    return resolved;
}

// The file's real path (links resolved) must lie below the service's real folder.
bool inside_service_folder(const std::string& path) {
    const std::string folder = real_path(TransferFileStorage::service_temp_folder());
    const std::string file = real_path(path);
    if (folder.empty() || file.empty()) {
        return false;
    }
    const std::string prefix = folder == "/" ? folder : folder + "/";
    return file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0;
}

// A request file serves one request: it goes once read, so files cannot pile up in the
// service's folder.
void read_request(const std::string& path, ptree& tree) {
    if (!inside_service_folder(path)) {
        throw std::runtime_error("request file outside the service's folder: " + path);
    }
    // The lists come from web pages: the settings' XML reader bounds how deep they nest.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open request file " + path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    setting::SettingsXml::read(text, tree);
    ::unlink(path.c_str());
}

template <typename T>
T read_number(const ptree& attributes, const char* name) {
    std::string text = attributes.get<std::string>(name, "");
    boost::algorithm::trim(text);
    T value = 0;
    return boost::conversion::try_lexical_convert(text, value) ? value : T(0);
}

std::string read_text(const ptree& attributes, const char* name) {
    return attributes.get<std::string>(name, "");
}

bool read_flag(const ptree& attributes, const char* name) {
    return attributes.get<std::string>(name, "FALSE") == "TRUE";
}

ptree attributes_of(const ptree& element) {
    return element.get_child("<xmlattr>", ptree());
}

}  // namespace

void TransferFileStorage::set_service_temp_folder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_folder_mutex);
    g_service_folder = folder;
}

std::string TransferFileStorage::service_temp_folder() {
    {
        std::lock_guard<std::mutex> lock(g_folder_mutex);
        if (!g_service_folder.empty()) {
            return g_service_folder;
        }
    }
    return platform::get_app_tmp_dir();
}

BrowserCode TransferFileStorage::load_upload_file_list(const std::string& path, std::vector<std::string>& files,
                                                       std::string& target, std::string& access_key,
                                                       EAppUploadType& upload_type) {
    if (!BASE_CHECK(!path.empty())) {
        return 7;
    }
    try {
        std::ifstream probe(path);
        if (!probe.is_open()) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "Cannot open file: %s", path.c_str());
            return 1;
        }
        probe.close();
        ptree tree;
        read_request(path, tree);
        const ptree& root = tree.get_child("upload");
        upload_type = static_cast<EAppUploadType>(read_number<int>(attributes_of(root), "uploadType"));
        for (const ptree::value_type& child : root) {
            if (child.first != "uploaditem") {
                continue;
            }
            const ptree attributes = attributes_of(child.second);
            const std::string file = read_text(attributes, "path");
            if (file.empty()) {
                continue;
            }
            files.push_back(file);
            if (target.empty()) {
                target = read_text(attributes, "target");
            }
            if (access_key.empty()) {
                access_key = read_text(attributes, "ak");
            }
        }
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "TransferFileStorage::load_upload_file_list exception[%s]", e.what());
        return 1;
    }
}

BrowserCode TransferFileStorage::load_download_file_list(const std::string& path,
                                                         std::vector<boost::property_tree::ptree>& items,
                                                         std::string& share_url) {
    if (!BASE_CHECK(!path.empty())) {
        return 7;
    }
    try {
        ptree tree;
        read_request(path, tree);
        const ptree& root = tree.get_child("download");
        for (const ptree::value_type& child : root) {
            const ptree attributes = attributes_of(child.second);
            if (child.first == "downloaditem") {
                ptree item;
                item.put("download_type", read_number<std::int32_t>(attributes, "downloadType"));
                item.put("local_path", read_text(attributes, "localPath"));
                item.put("server_path", read_text(attributes, "serverPath"));
                item.put("is_dir", read_flag(attributes, "isDir"));
                item.put("link", read_text(attributes, "link"));
                item.put("md5", read_text(attributes, "md5"));
                item.put("context", read_text(attributes, "context"));
                item.put("resource_type", read_number<std::int32_t>(attributes, "resourceType"));
                item.put("is_enum", read_flag(attributes, "isEnum"));
                item.put("size", read_number<std::int64_t>(attributes, "size"));
                items.push_back(item);
            } else if (child.first == "shareitem") {
                share_url = read_text(attributes, "shareUrl");
            }
        }
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "TransferFileStorage::load_download_file_list exception[%s]",
                     e.what());
        return 1;
    }
}

BrowserCode TransferFileStorage::load_web_upload_file_list(const std::string& path, std::string& file_list) {
    try {
        ptree tree;
        read_request(path, tree);
        file_list = tree.get<std::string>("webupload.filelist", "");
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "TransferFileStorage::load_web_upload_file_list exception[%s]",
                     e.what());
        return 1;
    }
}

}  // namespace base
