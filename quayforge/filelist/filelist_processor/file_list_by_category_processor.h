#pragma once

#include <cstdint>
#include <string>

#include "quayforge/filelist/filelist_processor/file_list_processor.h"

namespace filelist {

// The cloud files of one or more categories ("api/categorylist", "api/v2/categorylist"),
// optionally below one folder; entries under "info". Configured by init on the caller's loop,
// then network loop only.
class FileListByCategoryProcessor : public FileListProcessor {
public:
    FileListByCategoryProcessor(long long cookie, Callback callback);
    ~FileListByCategoryProcessor() override;

    // `categories` a JSON text of the wanted categories; `extra` a JSON object with the
    // optional "parent_path", "recursion", "order" and "skip_default_order". 7 when either
    // text is not JSON or a number is not one.
    BrowserCode init(const std::string& categories, const std::string& extra, std::int32_t start,
                     std::int32_t count, std::int32_t sort_type, bool descending);

    BrowserCode get_url(std::string& url) override;
    std::string get_sort_option() override;
    bool is_need_update_cache() override;
    std::string get_key_filelist() override;

private:
    std::string _categories;
    std::string _order;
    std::int32_t _recursion = 0;
};

}  // namespace filelist
