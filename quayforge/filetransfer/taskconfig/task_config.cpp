#include "quayforge/filetransfer/taskconfig/task_config.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "base/internal_log.h"
#include "base/platform/file_text_helpers.h"
#include "base/util/atomic_file.h"
#include "base/util/rc4_cipher.h"

namespace filetransfer {

namespace {

// A record is a few kilobytes per thousand blocks; anything far larger is not one of ours.
constexpr std::uintmax_t kMaxRecordBytes = 64u << 20;
constexpr int kMaxXmlDepth = 8;

// The XML reader recurses per element: refuse text nested deeper than a record can be.
bool nesting_within_bounds(const std::string& text) {
    int depth = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '<') continue;
        const char next = text[i + 1];
        if (next == '/') {
            --depth;
        } else if (next != '?' && next != '!') {
            const size_t end = text.find('>', i);
            if (end == std::string::npos) return false;
            if (text[end - 1] != '/' && ++depth > kMaxXmlDepth) return false;
            i = end;
        }
    }
    return true;
}

}  // namespace

TaskConfig::TaskConfig(const std::string& key) : _key(key) { BASE_CHECK(!_key.empty()); }

TaskConfig::~TaskConfig() = default;

BrowserCode TaskConfig::load(const std::string& path) {
    if (!BASE_CHECK(!path.empty())) return 7;
    base::platform::get_file_hidden_path(path, _record_path);
    try {
        if (boost::filesystem::exists(boost::filesystem::symlink_status(_record_path))) {
            if (load_config(_record_path) != 0) return 1;
            _valid = true;
            return 0;
        }
        if (!boost::filesystem::exists(path)) {
            _valid = true;
            return 0;
        }
        if (load_config(path) != 0) return 1;
        _valid = true;
        boost::filesystem::rename(path, _record_path);
        base::platform::set_file_hidden(_record_path);
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_DETAIL, BASE_LOG_TAGS, "TaskConfig::load exception[%s]", e.what());
        return 1;
    }
}

BrowserCode TaskConfig::save() { return _valid ? save_config(_record_path) : 1; }

int TaskConfig::load_config(const std::string& path) {
    try {
        if (boost::filesystem::file_size(path) > kMaxRecordBytes) throw std::runtime_error("record too large");
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open record");
        const std::string cipher((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string text = base::util::rc4_crypt(cipher, _key);
        if (text.empty()) return 0;
        if (!nesting_within_bounds(text)) throw std::runtime_error("record nested too deeply");
        std::istringstream xml(text);
        boost::property_tree::ptree tree;
        boost::property_tree::read_xml(xml, tree);
        const int code = parse_config(tree);
        BASE_CHECK(code == 0);
        return code;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "TaskConfig::load_config exception[%s]", e.what());
        return 1;
    }
}

int TaskConfig::save_config(const std::string& path) {
    try {
        boost::property_tree::ptree tree;
        const int code = compose_config(tree);
        if (!BASE_CHECK(code == 0)) return code;
        std::ostringstream xml;
        boost::property_tree::write_xml(xml, tree,
                                        boost::property_tree::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
        const std::string cipher = base::util::rc4_crypt(xml.str(), _key);
        if (!BASE_CHECK(!cipher.empty())) return 1;
        // A crash while writing leaves the old record or the new one, never half of one.
        std::string error;
        if (!BASE_CHECK(base::util::replace_file_atomically(path, cipher, &error))) {
            internal_log(LOG_ERROR, BASE_LOG_TAGS, "TaskConfig::save_config::exception %s", error.c_str());
            return 1;
        }
        base::platform::set_file_hidden(path);
        return 0;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "TaskConfig::save_config::exception %s", e.what());
        return 1;
    }
}

}  // namespace filetransfer
