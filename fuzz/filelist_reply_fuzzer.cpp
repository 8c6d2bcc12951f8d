// The file list's service replies (list, diff and metas) taken by their processors as a
// completed request hands them over, into the records the cloud tree cache stores.
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include "quayforge/filelist/filelist_processor/file_diff_processor.h"
#include "quayforge/filelist/filelist_processor/file_list_processor.h"
#include "quayforge/filelist/filelist_processor/file_metas_processor.h"

namespace {

BrowserCode ignore(long long, int, const boost::property_tree::ptree&) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    int error = 0;
    for (bool memory : {false, true}) {
        // A first window: a full page completes without asking for the next one.
        auto list = boost::make_shared<filelist::FileListProcessor>(1, &ignore);
        list->set_parent_path("/");
        list->set_start(0);
        list->set_count(100);
        list->set_raw_response_enabled(memory);
        if (memory) {
            (void)list->process_request_complete_memory(1, HTTP_TASK_RESULT_SUCCESS, 200, 0, 0, data, size, &error);
        } else {
            (void)list->process_request_complete(1, HTTP_TASK_RESULT_SUCCESS, 200, 0, 0, body, &error);
        }
    }
    auto failed = boost::make_shared<filelist::FileListProcessor>(2, &ignore);
    (void)failed->process_request_complete(2, HTTP_TASK_RESULT_FAILED, 400, 0, 0, body, &error);
    auto diff = boost::make_shared<filelist::FileDiffProcessor>(3, &ignore);
    (void)diff->process_request_complete(3, HTTP_TASK_RESULT_SUCCESS, 200, 0, 0, body, &error);
    auto metas = boost::make_shared<filelist::FileMetasProcessor>(4, &ignore);
    (void)metas->process_request_complete(4, HTTP_TASK_RESULT_SUCCESS, 200, 0, 0, body, &error);
    return 0;
}
