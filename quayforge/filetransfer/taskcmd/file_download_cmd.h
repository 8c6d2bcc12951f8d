#pragma once

#include <cstdint>
#include <string>

#include "quayforge/filetransfer/taskcmd/task_cmd.h"

namespace filetransfer {

// One file (or folder) to download.
class FileDownloadCmd : public TaskCmd {
public:
    FileDownloadCmd(uint32_t cmd_id, bool is_dir, std::string server_path, std::string local_path, std::string url,
                    int64_t size, int32_t cmd_type, std::string md5, std::string root_path, std::string batch_id,
                    const std::string& cid, int64_t server_id);

    int32_t convert_to_json(boost::property_tree::ptree& tree) override;
    bool is_child_cmd() override;
    virtual bool get_can_download_playing();

    // The local folder that stands for root_path.
    std::string get_target_path() const;
    std::string get_cowork_id() const;

    void set_server_id(int64_t id) { server_id_ = id; }
    int64_t get_server_id() const { return server_id_; }
    void set_cloud_flag(bool flag) { cloud_flag_ = flag; }
    bool get_cloud_flag() const { return cloud_flag_; }
    void set_bit_maps(const std::string& maps) { bit_maps_ = maps; }
    const std::string& get_bit_maps() const { return bit_maps_; }
    void set_p2p_extend_info(const std::string& info) { p2p_extend_info_ = info; }
    const std::string& get_p2p_extend_info() const { return p2p_extend_info_; }
    void set_local_revision(int64_t revision) { local_revision_ = revision; }
    int64_t get_local_revision() const { return local_revision_; }
    void set_url(const std::string& url) { url_ = url; }
    const std::string& get_url() const { return url_; }
    void set_md5(const std::string& md5) { md5_ = md5; }
    const std::string& get_md5() const { return md5_; }
    void set_fgid(const std::string& fgid) { fgid_ = fgid; }
    const std::string& get_fgid() const { return fgid_; }
    void set_extend_info(const std::string& info) { extend_info_ = info; }
    const std::string& get_extend_info() const { return extend_info_; }
    void set_basic_speed(int64_t speed) { basic_speed_ = speed; }
    int64_t get_basic_speed() const { return basic_speed_; }

private:
    int64_t server_id_;
    bool cloud_flag_ = false;
    std::string bit_maps_;
    std::string p2p_extend_info_;
    int64_t local_revision_ = 0;
    std::string url_;
    std::string md5_;
    std::string fgid_;
    std::string extend_info_;
    int64_t basic_speed_ = 0;
};

}  // namespace filetransfer
