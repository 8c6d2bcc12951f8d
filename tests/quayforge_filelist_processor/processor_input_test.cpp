// What the processors take from their callers: window setters, copy and rename entries,
// the task query's space.
#include <boost/make_shared.hpp>

#include "quayforge/filelist/filelist_processor/file_copy_processor.h"
#include "quayforge/filelist/filelist_processor/file_list_processor.h"
#include "quayforge/filelist/filelist_processor/file_rename_processor.h"
#include "quayforge/filelist/filelist_processor/file_task_query_processor.h"
#include "quayforge/filelist/filelist_processor/folder_list_processor.h"
#include "tests/quayforge_filelist_processor/processor_fixture.h"

namespace filelist_test {
namespace {

TEST(ProcessorInput, WindowSettersRefuseBadValuesInEitherOrder) {
    filelist::FileListProcessor p(1, base::BaseProcessor::Callback());
    EXPECT_EQ(p.set_parent_path(""), 7);
    EXPECT_EQ(p.set_start(-1), 7);
    EXPECT_EQ(p.set_count(0), 7);
    EXPECT_EQ(p.get_page_num(), 0);
    EXPECT_EQ(p.set_start(250), 0);
    EXPECT_EQ(p.get_page_num(), 0) << "no count yet";
    EXPECT_EQ(p.set_count(100), 0);
    EXPECT_EQ(p.get_page_num(), 2);
    EXPECT_EQ(p.set_start(-5), 7);
    EXPECT_EQ(p.get_page_num(), 2) << "a refused start changes nothing";
    EXPECT_EQ(p.get_count(), 100);
    EXPECT_EQ(p.get_page_size(), 100);
}

TEST(ProcessorInput, CopyEntriesAreReadUpToTheFirstUnreadableOne) {
    struct Case {
        const char* rule;
        std::string input;
        std::string copy_body;    // "" when no entry could be written
        std::string rename_body;
    };
    const std::vector<Case> cases = {
        {"revision without the owners ends the reading there",
         R"([{"srcpath":"/a","dstpath":"/b/a","isdir":0},{"srcpath":"/c","dstpath":"/b/c","isdir":0,"revision":4}])",
         R"(filelist=[{"path":"%2fa","dest":"%2fb","newname":"a"}])", R"(filelist=[{"path":"%2fa","newname":"a"}])"},
        {"an isdir that is no flag ends the reading there",
         R"([{"srcpath":"/a","dstpath":"/b/a","isdir":true},{"srcpath":"/c","dstpath":"/b/c","isdir":"2"}])",
         R"(filelist=[{"path":"%2fa","dest":"%2fb","newname":"a"}])", R"(filelist=[{"path":"%2fa","newname":"a"}])"},
        {"a destination without a slash is not written",
         R"([{"srcpath":"/a","dstpath":"nowhere","isdir":0},{"srcpath":"/c","dstpath":"/c2","isdir":0}])",
         R"(filelist=[{"path":"%2fc","dest":"%2f","newname":"c2"}])", R"(filelist=[{"path":"%2fc","newname":"c2"}])"},
        {"a policy with form characters is encoded", R"([{"srcpath":"/a","dstpath":"/a2","isdir":0,"ondup":"x&y=z"}])",
         R"(filelist=[{"path":"%2fa","dest":"%2f","ondup":"x%26y%3dz","newname":"a2"}])",
         R"(filelist=[{"path":"%2fa","ondup":"x%26y%3dz","newname":"a2"}])"},
        {"no entry at all", R"([{"srcpath":"/a","dstpath":"","isdir":0}])", "", ""},
        {"not JSON", "[{", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        filelist::FileCopyProcessor copy(1, base::BaseProcessor::Callback());
        filelist::FileRenameProcessor rename(1, base::BaseProcessor::Callback());
        EXPECT_EQ(copy.init(c.input, false), 0);
        EXPECT_EQ(rename.init(c.input, false), 0);
        std::string body = " ";
        EXPECT_EQ(copy.get_param(body), c.copy_body.empty() ? 1 : 0);
        EXPECT_EQ(body, c.copy_body.empty() ? " " : c.copy_body);
        body = " ";
        EXPECT_EQ(rename.get_param(body), c.rename_body.empty() ? 7 : 0);
        EXPECT_EQ(body, c.rename_body.empty() ? " " : c.rename_body);
    }
    filelist::FileCopyProcessor empty(1, base::BaseProcessor::Callback());
    EXPECT_FALSE(empty.is_workspace_task());
    filelist::FileCopyProcessor into(1, base::BaseProcessor::Callback());
    into.init(R"([{"srcpath":"/a","dstpath":"/_ZDX_.workspace/a","isdir":0}])", false);
    EXPECT_TRUE(into.is_workspace_task()) << "the destination decides when the source is outside";
}

class ProcessorUrls : public ProcessorFixture {};

TEST_F(ProcessorUrls, TheTaskQueryOfAnotherSpaceUsesItsForm) {
    filelist::FileTaskQueryProcessor personal(1, base::BaseProcessor::Callback());
    filelist::FileTaskQueryProcessor enterprise(1, base::BaseProcessor::Callback());
    personal.initialize("0", "77");
    enterprise.initialize("2001", "77");
    std::string url;
    ASSERT_EQ(personal.get_url(url), 0);
    EXPECT_NE(url.find("/api/taskquery?taskid=77&app_id="), std::string::npos) << url;
    EXPECT_EQ(url.find("cid="), std::string::npos) << url;
    ASSERT_EQ(enterprise.get_url(url), 0);
    EXPECT_NE(url.find("/mid_enterprise_v2/api/taskquery?taskid=77&app_id="), std::string::npos) << url;
    EXPECT_NE(url.find("&cid=2001"), std::string::npos) << url;
}

TEST_F(ProcessorUrls, AFolderListingGivesShortRecordsNotForTheCache) {
    admin("put", {{"uk", "1001"}, {"path", "/f/empty"}, {"isdir", true}});
    admin("put", {{"uk", "1001"}, {"path", "/f/full/x.txt"}, {"text", "x"}});
    admin("put", {{"uk", "1001"}, {"path", "/f/file.txt"}, {"text", "y"}});
    auto p = boost::make_shared<filelist::FolderListProcessor>(9, callback());
    p->set_raw_response_enabled(true);
    p->set_parent_path("/f");
    p->set_count(10);
    p->set_sort_option(0, false);
    const Completion done = run(p);
    ASSERT_EQ(done.error, 0);
    std::vector<std::string> records;
    for (const auto& file : done.tree.get_child("filelist")) {
        records.push_back(file.second.get<std::string>("server_path") + " " + file.second.get<std::string>("is_dir") +
                          " " + file.second.get<std::string>("is_empty"));
    }
    EXPECT_EQ(records, (std::vector<std::string>{"/f/empty 1 1", "/f/full 1 0"}));
    EXPECT_EQ(done.tree.get("update_cache", ""), "false");
}

}  // namespace
}  // namespace filelist_test
