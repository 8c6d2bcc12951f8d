#pragma once

#include "quayforge/filelist/filelist_processor/file_list_processor.h"

namespace filelist {

// The sub-folders of one cloud folder ("api/list" with "folder=1"), as short folder records;
// the listing, window and paging of the file list. Network loop only.
class FolderListProcessor : public FileListProcessor {
public:
    FolderListProcessor(long long cookie, Callback callback);
    ~FolderListProcessor() override;

    BrowserCode get_url(std::string& url) override;
    BrowserCode parse_ptree_to_filemeta(const boost::property_tree::ptree& entry,
                                        boost::property_tree::ptree& record) override;
    BrowserCode parse_rapidjson_to_filemeta(const rapidjson::Value& entry,
                                            boost::property_tree::ptree& record) override;
    bool is_need_update_cache() override;
};

}  // namespace filelist
