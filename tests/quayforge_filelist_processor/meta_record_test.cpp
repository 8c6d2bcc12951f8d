// File meta records from literal listing entries: the lenient text reading against the
// strict memory reading.
#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <rapidjson/document.h>

#include "base/util/ptree_json.h"
#include "quayforge/filelist/filelist_processor/file_list_processor.h"
#include "quayforge/filelist/filelist_processor/folder_list_processor.h"
#include "tests/quayforge_filelist_processor/processor_fixture.h"

namespace filelist_test {
namespace {

using boost::property_tree::ptree;

const char* kFailed = "fails";

struct RecordCase {
    const char* rule;
    nlohmann::json extra;  // changes to a complete entry; null removes a key
    std::string text;      // record JSON of the text path, or kFailed
    std::string memory;    // the same for the memory path ("=" when equal to the text path)
};

// The record of one entry through both readers, as JSON text or kFailed.
template <typename Processor>
std::pair<std::string, std::string> both_records(const std::string& entry_text) {
    auto processor = boost::make_shared<Processor>(1, base::BaseProcessor::Callback());
    ptree entry;
    ptree text_record;
    std::string text = kFailed;
    if (base::util::read_json_bounded(entry_text, entry) && processor->parse_ptree_to_filemeta(entry, text_record) == 0) {
        text = json_of(text_record);
    }
    rapidjson::Document document;
    document.Parse(entry_text.c_str());
    ptree memory_record;
    std::string memory = kFailed;
    if (!document.HasParseError() && processor->parse_rapidjson_to_filemeta(document, memory_record) == 0) {
        memory = json_of(memory_record);
    }
    return {text, memory};
}

std::string record(const std::string& head, const std::string& tail = R"("extent":"0","knowledge_type":"0","knowledge_parse_status":"0")") {
    return "{" + head + R"("fs_id":"7","server_path":"/d/a.txt","md5":"0123456789abcdef0123456789abcdef","is_dir":"0",)"
           R"("server_mtime":"1700000000","local_mtime":"1690000000","server_ctime":"0","local_ctime":"0",)"
           R"("size":"42","category":"4",)" + tail + "}";
}

TEST(FileMetaRecord, BothReadersBuildTheSameKeysAndDifferOnlyInStrictness) {
    const std::string plain = record("");
    const std::vector<RecordCase> cases = {
        {"a plain entry", {}, plain, "="},
        {"extent 6: the bit of 4 wins the type", {{"extent_int8", 6}},
         record("", R"("extent":"6","knowledge_type":"3","knowledge_parse_status":"0")"), "="},
        {"extent 24: both parse bits", {{"extent_int8", 24}},
         record("", R"("extent":"24","knowledge_type":"0","knowledge_parse_status":"3")"), "="},
        {"extent 16", {{"extent_int8", 16}},
         record("", R"("extent":"16","knowledge_type":"0","knowledge_parse_status":"2")"), "="},
        {"extent 8", {{"extent_int8", 8}},
         record("", R"("extent":"8","knowledge_type":"0","knowledge_parse_status":"1")"), "="},
        {"extent 2", {{"extent_int8", 2}},
         record("", R"("extent":"2","knowledge_type":"1","knowledge_parse_status":"0")"), "="},
        {"a duration above 0 is kept", {{"duration", 5}},
         record("", R"("extent":"0","knowledge_type":"0","knowledge_parse_status":"0","duration":"5")"), "="},
        {"a duration of 0 is left out", {{"duration", 0}}, plain, "="},
        {"a negative duration is left out", {{"duration", -3}}, plain, "="},
        {"wpfile comes first", {{"wpfile", 1}}, record(R"("wpfile":"1",)"), "="},
        {"isdir true", {{"isdir", true}}, record("").replace(record("").find(R"("is_dir":"0")"), 12, R"("is_dir":"1")"), "="},
        {"isdir 2 is no boolean as text, a folder as an integer", {{"isdir", 2}}, kFailed,
         record("").replace(record("").find(R"("is_dir":"0")"), 12, R"("is_dir":"1")")},
        {"a category beyond 32 bits", {{"category", 2147483648LL}}, kFailed, kFailed},
        {"a number sent as a string", {{"size", "42"}}, plain, kFailed},
        {"an md5 that is no string", {{"md5", 5}}, record("").replace(record("").find("0123456789abcdef0123456789abcdef"), 32, "5"),
         record("").replace(record("").find("0123456789abcdef0123456789abcdef"), 32, "")},
        {"a server_ctime that is no number", {{"server_ctime", "soon"}}, plain, kFailed},
        {"no md5 gives an empty one", {{"md5", nullptr}}, record("").replace(record("").find("0123456789abcdef0123456789abcdef"), 32, ""), "="},
        {"no path", {{"path", nullptr}}, kFailed, kFailed},
        {"no category", {{"category", nullptr}}, kFailed, kFailed},
        {"a wpfile that is no number", {{"wpfile", "x"}}, kFailed, kFailed},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.rule);
        nlohmann::json entry = entry_json(7, "/d/a.txt", c.extra);
        const auto got = both_records<filelist::FileListProcessor>(entry.dump());
        EXPECT_EQ(got.first, c.text);
        EXPECT_EQ(got.second, c.memory == "=" ? c.text : c.memory);
    }
    const auto not_object = both_records<filelist::FileListProcessor>("[1]");
    EXPECT_EQ(not_object.first, kFailed);
    EXPECT_EQ(not_object.second, kFailed);
}

TEST(FileMetaRecord, FolderRecordsAreShortAndNeedDirEmpty) {
    struct Case {
        const char* rule;
        std::string entry;
        std::string text;
        std::string memory;
    };
    const std::vector<Case> cases = {
        {"dir_empty true", R"({"fs_id":9,"path":"/d","dir_empty":true})", kFailed,
         R"({"fs_id":"9","server_path":"/d","is_dir":"1","is_empty":"1","knowledge_type":"0","knowledge_parse_status":"0"})"},
        {"dir_empty 0 with flags", R"({"fs_id":9,"path":"/d","dir_empty":0,"extent_int8":20})",
         R"({"fs_id":"9","server_path":"/d","is_dir":"1","is_empty":"0","knowledge_type":"3","knowledge_parse_status":"2"})",
         "="},
        {"no dir_empty", R"({"fs_id":9,"path":"/d"})", kFailed, kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const auto got = both_records<filelist::FolderListProcessor>(c.entry);
        EXPECT_EQ(got.first, c.text);
        EXPECT_EQ(got.second, c.memory == "=" ? c.text : c.memory);
    }
}

}  // namespace
}  // namespace filelist_test
