#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "quayforge/filetransfer/taskconfig/task_config.h"

namespace filetransfer {

// One block of an upload and its progress.
struct BlockListItem {
    std::string md5;
    std::string crc32;
    int64_t size = 0;
    int64_t trans_size = 0;
    std::list<std::string> slice_md5_list;
};

// The key of the upload resume records, from the shipped application defaults
// ("application"/"file_upload_config_key"); empty when the defaults lack it.
std::string file_upload_config_key();

// What a block upload needs to go on after an interruption, kept beside the uploaded file.
class FileUploadConfig : public TaskConfig {
public:
    static constexpr const char* STR_VERSION_VAL = "0.1";

    FileUploadConfig();

    int parse_config(const boost::property_tree::ptree& tree) override;
    int compose_config(boost::property_tree::ptree& tree) override;

    void set_size(int64_t v) { _size = v; }
    void set_trans_size(int64_t v) { _trans_size = v; }
    void set_mtime(int64_t v) { _mtime = v; }
    void set_ctime(int64_t v) { _ctime = v; }
    void set_total_md5(const std::string& v) { _total_md5 = v; }
    void set_total_crc32(const std::string& v) { _total_crc32 = v; }
    void set_slice_md5(const std::string& v) { _slice_md5 = v; }
    void set_upload_id(const std::string& v) { _upload_id = v; }
    void set_version(const std::string& v) { _version = v; }
    void set_block_list(const std::list<BlockListItem>& v) { _block_list = v; }
    void set_break_resume(bool v) { _break_resume = v; }
    void set_slice_size(int32_t v) { _slice_size = v; }
    void set_block_size(int64_t v) { _block_size = v; }

    int get_size(int64_t& v) const { return get_if_valid(_size, v); }
    int get_trans_size(int64_t& v) const { return get_if_valid(_trans_size, v); }
    int get_mtime(int64_t& v) const { return get_if_valid(_mtime, v); }
    int get_ctime(int64_t& v) const { return get_if_valid(_ctime, v); }
    int get_total_md5(std::string& v) const { return get_if_valid(_total_md5, v); }
    int get_total_crc32(std::string& v) const { return get_if_valid(_total_crc32, v); }
    int get_slice_md5(std::string& v) const { return get_if_valid(_slice_md5, v); }
    int get_block_list(std::list<BlockListItem>& v) const { return get_if_valid(_block_list, v); }
    int get_upload_id(std::string& v) const { return get_if_valid(_upload_id, v); }
    int get_break_resume(bool& v) const {
        v = _break_resume;
        return 0;
    }
    int get_slice_size(int32_t& v) const {
        v = _slice_size;
        return 0;
    }
    int get_block_size(int64_t& v) const {
        v = _block_size;
        return 0;
    }
    const std::string& get_version() const { return _version; }

private:
    template <typename Value>
    int get_if_valid(const Value& field, Value& out) const {
        if (!is_valid()) return 1;
        out = field;
        return 0;
    }

    int64_t _size = 0;
    int64_t _trans_size = 0;
    int64_t _mtime = 0;
    int64_t _ctime = 0;
    std::string _total_md5;
    std::string _slice_md5;
    std::string _total_crc32;
    std::list<BlockListItem> _block_list;
    std::string _upload_id;
    std::string _version;
    int64_t _block_size = 1048576;
    bool _break_resume = false;
    int32_t _slice_size = 4194304;
};

}  // namespace filetransfer
