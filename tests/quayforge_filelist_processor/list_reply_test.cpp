// Listing replies: the window with its continuation against a real folder, and a table of
// literal reply bodies on both reply paths.
#include <regex>

#include <boost/make_shared.hpp>

#include "quayforge/filelist/filelist_processor/file_list_by_category_processor.h"
#include "quayforge/filelist/filelist_processor/file_list_processor.h"
#include "tests/quayforge_filelist_processor/processor_fixture.h"

namespace filelist_test {
namespace {

class ListReply : public ProcessorFixture {
protected:
    void fill_big_folder() {
        for (int i = 0; i < 300; ++i) ASSERT_EQ(service.put_file("1001", "0", name_of(i), "x"), 0);
    }
    static std::string name_of(int i) {
        char name[32];
        std::snprintf(name, sizeof name, "/big/f%03d.txt", i);
        return name;
    }
    boost::shared_ptr<filelist::FileListProcessor> listing(const std::string& dir, int start, int count, bool raw) {
        auto p = boost::make_shared<filelist::FileListProcessor>(11, callback());
        p->set_raw_response_enabled(raw);
        p->set_parent_path(dir);
        p->set_start(start);
        p->set_count(count);
        p->set_sort_option(0, false);
        p->set_retry_interval_for_test(5);
        return p;
    }
    static std::vector<std::string> paths(const Completion& done) {
        std::vector<std::string> out;
        auto list = done.tree.get_child_optional("filelist");
        if (list) {
            for (const auto& file : *list) out.push_back(file.second.get<std::string>("server_path"));
        }
        return out;
    }
};

TEST_F(ListReply, WindowsAcrossPagesHoldEachPositionOnceInOrder) {
    fill_big_folder();
    struct Window {
        int start;
        int count;
        std::size_t requests;
    };
    const std::vector<Window> windows = {
        {0, 100, 1},    // start 0: the whole page, no continuation even when full
        {150, 100, 2},  // pages 2 and 3
        {250, 100, 2},  // page 3 full, page 4 empty
        {120, 70, 2},   // 20 of page 2, then 50 of page 3
        {290, 100, 2},  // a short second page
        {350, 100, 1},  // a page shorter than the skip: empty and done
    };
    for (bool raw : {false, true}) {
        for (const Window& w : windows) {
            SCOPED_TRACE(std::string(raw ? "memory" : "text") + " start " + std::to_string(w.start) + " count " +
                         std::to_string(w.count));
            service.calls().clear();
            const Completion done = run(listing("/big", w.start, w.count, raw));
            EXPECT_EQ(done.count, 1);
            EXPECT_EQ(done.cookie, 11);
            EXPECT_EQ(done.error, 0);
            std::vector<std::string> expected;
            for (int i = w.start; i < std::min(w.start + w.count, 300); ++i) expected.push_back(name_of(i));
            EXPECT_EQ(paths(done), expected);
            EXPECT_EQ(calls("api/list").size(), w.requests);
            EXPECT_EQ(done.tree.get("update_cache", ""), "true");
            EXPECT_TRUE(std::regex_match(done.tree.get("http_engine_date", ""),
                                         std::regex("[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT")))
                << done.tree.get("http_engine_date", "");
        }
    }
}

TEST_F(ListReply, MarksSetOnTheServiceReachTheRecord) {
    admin("put", {{"uk", "1001"}, {"path", "/m/talk.mp4"}, {"text", "v"}, {"extent_int8", 24}, {"wpfile", 1},
                  {"duration", 90}});
    admin("put", {{"uk", "1001"}, {"path", "/m/plain.txt"}, {"text", "p"}});
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "memory" : "text");
        const Completion done = run(listing("/m", 0, 10, raw));
        ASSERT_EQ(done.error, 0);
        const auto records = children(done.tree.get_child("filelist"));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].front().first, "fs_id");
        EXPECT_EQ(records[1].front().first, "wpfile");
        EXPECT_EQ(records[1].get("server_path", ""), "/m/talk.mp4");
        EXPECT_EQ(records[1].get("extent", ""), "24");
        EXPECT_EQ(records[1].get("knowledge_parse_status", ""), "3");
        EXPECT_EQ(records[1].get("duration", ""), "90");
        EXPECT_FALSE(records[0].get_optional<std::string>("duration"));
    }
}

TEST_F(ListReply, AFailedContinuationIsAskedAgainWithoutKeepingHalfItsEntries) {
    fill_big_folder();
    // Page 3 first answers ten good entries and then one it cannot read.
    nlohmann::json list = nlohmann::json::array();
    for (int i = 200; i < 210; ++i) list.push_back(entry_json(i, name_of(i)));
    list.push_back(entry_json(210, name_of(210), {{"fs_id", "not a number"}}));
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "memory" : "text");
        list.back()["fs_id"] = raw ? nlohmann::json("not a number") : nlohmann::json("x1");
        service.calls().clear();
        fault({{"endpoint", "api/list"}, {"match", "page=3"}, {"times", 1},
               {"body", nlohmann::json{{"errno", 0}, {"list", list}}.dump()}});
        const Completion done = run(listing("/big", 150, 100, raw));
        EXPECT_EQ(done.count, 1);
        EXPECT_EQ(done.error, 0);
        std::vector<std::string> expected;
        for (int i = 150; i < 250; ++i) expected.push_back(name_of(i));
        EXPECT_EQ(paths(done), expected);
        EXPECT_EQ(calls("api/list").size(), 3u) << "page 2, the spoilt page 3, page 3 again";
    }
}

TEST_F(ListReply, LiteralBodiesGiveTheirErrorOnceOnBothPaths) {
    const std::string entry = entry_json(5, "/d/a.txt").dump();
    const std::string bad_entry = entry_json(6, "/d/b.txt", {{"isdir", "maybe"}}).dump();
    struct Row {
        const char* rule;
        std::string body;
        int status;
        int text_error;
        int memory_error;  // the same as the text path when -1
        std::size_t records;
        std::size_t requests;
    };
    const std::vector<Row> rows = {
        {"the list inside data", R"({"errno":0,"data":{"list":[)" + entry + "," + entry + "]}}", 0, 0, -1, 2, 1},
        {"no list anywhere", R"({"errno":0})", 0, 99998, -1, 0, 3},
        {"no errno is retried, then 99999", R"({"list":[]})", 0, 99999, -1, 0, 3},
        {"an errno that is not an integer", R"({"errno":"x","list":[]})", 0, 99998, 99999, 0, 3},
        {"a final service error", R"({"errno":31045})", 0, 31045, -1, 0, 1},
        {"a body that is not JSON", "<html>busy</html>", 0, 99998, -1, 0, 3},
        {"a body that is no object", "[1,2]", 0, 99999, 99998, 0, 3},
        {"one malformed entry fails the page", R"({"errno":0,"list":[)" + entry + "," + bad_entry + "]}", 0, 99998,
         -1, 0, 3},
        {"a 500 with an error_code is final", R"({"error_code":31000})", 500, 31000, -1, 0, 1},
        {"a 403 that is not JSON is retried", "forbidden", 403, 99998, -1, 0, 3},
        {"a byte order mark before the reply", "\xEF\xBB\xBF" R"({"errno":0,"list":[)" + entry + "]}", 0, 0, -1, 1,
         1},
    };
    for (bool raw : {false, true}) {
        for (const Row& row : rows) {
            const int expected = raw && row.memory_error != -1 ? row.memory_error : row.text_error;
            SCOPED_TRACE(std::string(raw ? "memory: " : "text: ") + row.rule);
            service.faults().clear();
            service.calls().clear();
            nlohmann::json rule = {{"endpoint", "api/list"}, {"body", row.body}};
            if (row.status) rule["status"] = row.status;
            fault(rule);
            const Completion done = run(listing("/d", 0, 100, raw));
            EXPECT_EQ(done.count, 1);
            EXPECT_EQ(done.error, expected);
            EXPECT_EQ(paths(done).size(), expected == 0 ? row.records : 0u);
            EXPECT_EQ(calls("api/list").size(), expected == 0 ? 1u : row.requests);
        }
    }
}

TEST_F(ListReply, BrokenTransfersEndOnceAfterTheRetries) {
    ASSERT_EQ(service.put_file("1001", "0", "/d/a.txt", "a"), 0);
    for (const char* action : {"truncate", "reset", "malformed"}) {
        for (bool raw : {false, true}) {
            SCOPED_TRACE(std::string(action) + (raw ? " memory" : " text"));
            service.faults().clear();
            service.calls().clear();
            fault({{"endpoint", "api/list"}, {"action", action}, {"truncate_at", 10}});
            const Completion done = run(listing("/d", 0, 100, raw));
            EXPECT_EQ(done.count, 1);
            EXPECT_EQ(done.error, 99998);
            EXPECT_GE(calls("api/list").size(), 3u);
        }
    }
}

TEST_F(ListReply, MessageAndStatisticsLinesAreCountedWithoutTheBody) {
    ASSERT_EQ(service.put_file("1001", "0", "/d/secret-name.txt", "a"), 0);
    fault({{"endpoint", "api/list"}, {"times", 1}, {"body", R"({"errno":0,"errmsg":"hello","list":[)" +
                                                                entry_json(5, "/d/secret-name.txt").dump() + "]}"}});
    Completion done = run(listing("/d", 0, 100, false));
    EXPECT_EQ(done.tree.get("errormsg", ""), "hello");
    fault({{"endpoint", "api/list"}, {"times", 1}, {"status", 502}, {"body", R"({"error_code":9,"path":"/d/secret-name.txt"})"}});
    done = run(listing("/d", 0, 100, false));
    EXPECT_EQ(done.error, 9);
    fault({{"endpoint", "api/list"}, {"times", 1}, {"body", R"({"errno":-9,"path":"/d/secret-name.txt"})"}});
    done = run(listing("/d", 0, 100, true));
    EXPECT_EQ(done.error, -9);
    EXPECT_EQ(agent_lines("op=file_list@#type=api_cost_time@#time=").size(), 2u) << "a failed transfer has no cost";
    EXPECT_EQ(agent_lines("op=file_list@#type=file_list_success@#error=0@#count=1").size(), 1u);
    EXPECT_EQ(agent_lines("op=file_list@#type=file_list_success@#error=-9@#count=1").size(), 1u);
    EXPECT_EQ(agent_lines("op=file_list@#type=file_list_fail@#http_code=502@#network_code=0@#local_code=0@#count=$1").size(),
              1u);
    EXPECT_FALSE(agent_lines("FileListProcessor::process_request_complete fail").empty());
    EXPECT_TRUE(agent_lines("secret-name").empty()) << "reply bodies stay out of the log";
}

TEST_F(ListReply, CategoryEntriesComeFromInfoAndAreNotCached) {
    ASSERT_EQ(service.put_file("1001", "0", "/d/a&b=c.txt", "a"), 0);
    ASSERT_EQ(service.put_file("1001", "0", "/d/sub/b.pdf", "b"), 0);
    ASSERT_EQ(service.put_file("1001", "0", "/d/c.mp4", "c"), 0);
    auto p = boost::make_shared<filelist::FileListByCategoryProcessor>(12, callback());
    ASSERT_EQ(p->init("[4]", R"({"parent_path":"/d","recursion":1})", 0, 10, 0, false), 0);
    const Completion done = run(p);
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(paths(done), (std::vector<std::string>{"/d/a&b=c.txt", "/d/sub/b.pdf"}));
    EXPECT_EQ(done.tree.get("update_cache", ""), "false");
    auto bad = boost::make_shared<filelist::FileListByCategoryProcessor>(13, callback());
    EXPECT_EQ(bad->init("[4]", "", 0, 10, 0, false), 7);
    EXPECT_EQ(bad->init("[4", "{}", 0, 10, 0, false), 7);
    EXPECT_EQ(bad->init("[4]", R"({"recursion":"deep"})", 0, 10, 0, false), 7);
}

}  // namespace
}  // namespace filelist_test
