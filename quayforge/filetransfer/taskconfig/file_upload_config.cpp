#include "quayforge/filetransfer/taskconfig/file_upload_config.h"

#include <exception>
#include <stdexcept>

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

#include "base/internal_log.h"
#include "base/util/setting_accessors.h"

namespace filetransfer {

namespace {

const char* const STR_ROOT = "UploadFile";
const char* const STR_VERSION = "<xmlattr>.ver";
const char* const STR_FILESIZE = "FileSize";
const char* const STR_FILETRANSSIZE = "FileTransSize";
const char* const STR_FILEMTIME = "FileLastModifyTime";
const char* const STR_FILECTIME = "FileCreationTime";
const char* const STR_FILETOTALMD5 = "FileTotalMd5";
const char* const STR_FILE256KSLICEMD5 = "File256KSliceMd5";
const char* const STR_FILETOTALCRC32 = "FileTotalCrc32";
const char* const STR_FILEBLOCKLIST = "FileBlockList";
const char* const STR_BLOCKMD5 = "BlockMd5";
const char* const STR_UPLOADID = "FileUploadId";
const char* const STR_BLOCKSIZE = "BlockSize";
const char* const STR_SLICEMD5 = "SliceMd5";
const char* const STR_SLICESIZE = "SliceSize";
const char* const STR_BREAKRESUME = "BreakResume";

bool to_bool(const std::string& text) {
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    throw std::runtime_error("BreakResume is not a Boolean");
}

// Sizes that cannot describe a file are not believed: the upload would resume at a wrong place.
void check_sizes(int64_t size, int64_t trans_size, const char* what) {
    if (size < 0 || trans_size < 0 || trans_size > size) throw std::runtime_error(std::string("untrusted ") + what);
}

}  // namespace

std::string file_upload_config_key() {
    std::string key;
    base::util::get_app_setting_value_by_key("application", "file_upload_config_key", key, false);
    return key;
}

FileUploadConfig::FileUploadConfig() : TaskConfig(file_upload_config_key()) {}

int FileUploadConfig::compose_config(boost::property_tree::ptree& tree) {
    try {
        boost::property_tree::ptree& root = tree.add(STR_ROOT, "");
        root.put(STR_VERSION, _version);
        root.put(STR_FILESIZE, _size);
        root.put(STR_FILETRANSSIZE, _trans_size);
        root.put(STR_FILEMTIME, _mtime);
        root.put(STR_FILECTIME, _ctime);
        root.put(STR_FILETOTALMD5, _total_md5);
        root.put(STR_FILE256KSLICEMD5, _slice_md5);
        root.put(STR_FILETOTALCRC32, _total_crc32);
        for (const BlockListItem& block : _block_list) {
            boost::property_tree::ptree& item =
                root.add(std::string(STR_FILEBLOCKLIST) + "." + STR_BLOCKMD5, block.md5);
            item.put("<xmlattr>.size", block.size);
            item.put("<xmlattr>.transSize", block.trans_size);
            item.put("<xmlattr>.crc32", block.crc32);
            item.put(std::string("<xmlattr>.") + STR_SLICEMD5, boost::algorithm::join(block.slice_md5_list, ";"));
        }
        root.put(STR_UPLOADID, _upload_id);
        root.put(STR_BLOCKSIZE, _block_size);
        root.put(STR_BREAKRESUME, _break_resume ? "true" : "false");
        root.put(STR_SLICESIZE, _slice_size);
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileUploadConfig::compose_config exception[%s]", e.what());
        return 1;
    }
    return 0;
}

int FileUploadConfig::parse_config(const boost::property_tree::ptree& tree) {
    try {
        const boost::property_tree::ptree& root = tree.get_child(STR_ROOT);
        const std::string version = root.get<std::string>(STR_VERSION);
        const int64_t size = root.get<int64_t>(STR_FILESIZE);
        const int64_t trans_size = root.get<int64_t>(STR_FILETRANSSIZE);
        check_sizes(size, trans_size, "file sizes");
        const int64_t mtime = root.get<int64_t>(STR_FILEMTIME);
        const int64_t ctime = root.get<int64_t>(STR_FILECTIME);
        const std::string total_md5 = root.get<std::string>(STR_FILETOTALMD5);
        const std::string slice_md5 = root.get<std::string>(STR_FILE256KSLICEMD5);
        const std::string total_crc32 = root.get<std::string>(STR_FILETOTALCRC32);
        std::list<BlockListItem> blocks;
        for (const auto& element : root.get_child(STR_FILEBLOCKLIST)) {
            if (element.first == "<xmlattr>" || element.first == "<xmlcomment>") continue;
            BlockListItem block;
            block.md5 = element.second.data();
            block.size = element.second.get<int64_t>("<xmlattr>.size", 0);
            block.trans_size = element.second.get<int64_t>("<xmlattr>.transSize", 0);
            check_sizes(block.size, block.trans_size, "block sizes");
            block.crc32 = element.second.get<std::string>("<xmlattr>.crc32", "");
            const std::string slices = element.second.get<std::string>(std::string("<xmlattr>.") + STR_SLICEMD5);
            boost::algorithm::split(block.slice_md5_list, slices, [](char c) { return c == ';'; });
            blocks.push_back(std::move(block));
        }
        const std::string upload_id = root.get<std::string>(STR_UPLOADID);
        const int64_t block_size = root.get<int64_t>(STR_BLOCKSIZE);
        const int32_t slice_size = root.get<int32_t>(STR_SLICESIZE);
        const bool break_resume = to_bool(root.get<std::string>(STR_BREAKRESUME));
        // Taken over only when the whole record reads.
        _version = version;
        _size = size;
        _trans_size = trans_size;
        _mtime = mtime;
        _ctime = ctime;
        _total_md5 = total_md5;
        _slice_md5 = slice_md5;
        _total_crc32 = total_crc32;
        _block_list.insert(_block_list.end(), blocks.begin(), blocks.end());
        _upload_id = upload_id;
        _block_size = block_size;
        _slice_size = slice_size;
        _break_resume = break_resume;
    } catch (const std::exception& e) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "FileUploadConfig::parse_config exception[%s]", e.what());
        return 1;
    }
    return 0;
}

}  // namespace filetransfer
