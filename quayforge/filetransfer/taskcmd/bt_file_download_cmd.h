#pragma once

#include <cstdint>
#include <string>

#include "quayforge/filetransfer/taskcmd/file_download_cmd.h"

namespace filetransfer {

// One file of a torrent; keyed by torrent hash and file index, never part of a directory.
class BtFileDownloadCmd : public FileDownloadCmd {
public:
    BtFileDownloadCmd(uint32_t cmd_id, int32_t torrent_index, std::string torrent_hash, std::string local_path,
                      std::string url, int64_t size, int32_t cmd_type, std::string batch_id);

    const std::string& get_cmd_key() const override;
    int32_t convert_to_json(boost::property_tree::ptree& tree) override;
    bool is_child_cmd() override { return false; }

    void set_torrent_hash(const std::string& hash) { torrent_hash_ = hash; }
    const std::string& get_torrent_hash() const { return torrent_hash_; }
    void set_detect_info(const std::string& info) { detect_info_ = info; }
    const std::string& get_detect_info() const { return detect_info_; }
    void set_torrent_index(int32_t index) { torrent_index_ = index; }
    int32_t get_torrent_index() const { return torrent_index_; }
    void set_risk_level(int32_t level) { risk_level_ = level; }
    int32_t get_risk_level() const { return risk_level_; }
    void set_bt_list_count(int32_t count) { bt_list_count_ = count; }
    int32_t get_bt_list_count() const { return bt_list_count_; }

private:
    std::string bt_key_;
    std::string detect_info_;
    std::string torrent_hash_;
    int32_t torrent_index_;
    int32_t risk_level_ = 0;
    int32_t bt_list_count_ = 0;
};

}  // namespace filetransfer
