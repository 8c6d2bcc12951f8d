// Diff pages: a whole tree and its changes from the service, then literal reply bodies.
#include <boost/make_shared.hpp>

#include "quayforge/filelist/filelist_processor/file_diff_processor.h"
#include "quayforge/filelist/filelist_processor/file_diff_work_space_processor.h"
#include "tests/quayforge_filelist_processor/processor_fixture.h"

namespace filelist_test {
namespace {

class DiffReply : public ProcessorFixture {
protected:
    Completion diff(const std::string& cursor, int type = 3, bool workspace = false) {
        boost::shared_ptr<filelist::FileDiffProcessor> p =
            workspace ? boost::make_shared<filelist::WorkSpaceFileDiffProcessor>(21, callback())
                      : boost::make_shared<filelist::FileDiffProcessor>(21, callback());
        p->set_cursor(cursor);
        p->set_diff_type(type);
        p->set_retry_interval_for_test(5);
        return run(p);
    }
    // "path delete" per detail, in order.
    static std::vector<std::string> details(const Completion& done) {
        std::vector<std::string> out;
        auto items = done.tree.get_child_optional("filediff");
        if (!items) return out;
        for (const auto& item : *items) {
            out.push_back(item.second.get<std::string>("filemeta.server_path") + " " +
                          item.second.get<std::string>("delete"));
        }
        return out;
    }
};

TEST_F(DiffReply, AFullListingThenTheChangesSinceItsCursor) {
    admin("put", {{"uk", "1001"}, {"path", "/docs/report.pdf"}, {"text", "r"}, {"extent_int8", 6}, {"wpfile", 1},
                  {"duration", 30}});
    admin("put", {{"uk", "1001"}, {"path", "/_zdx_.workspace/w.txt"}, {"text", "w"}});
    Completion done = diff("null");
    ASSERT_EQ(done.error, 0);
    EXPECT_EQ(done.count, 1);
    EXPECT_EQ(details(done), (std::vector<std::string>{"/_zdx_.workspace false", "/_zdx_.workspace/w.txt false",
                                                       "/docs false", "/docs/report.pdf false"}));
    EXPECT_EQ(done.tree.get("reset", ""), "true");
    EXPECT_EQ(done.tree.get("hasmore", ""), "false");
    EXPECT_EQ(done.tree.get("diffsourcetype", ""), "3");
    EXPECT_FALSE(done.tree.get("http_engine_date", "").empty());
    const auto report = children(done.tree.get_child("filediff")).back().get_child("filemeta");
    EXPECT_EQ(json_of(report).substr(0, json_of(report).find("\"md5\"")),
              "{\"fs_id\":\"" + report.get<std::string>("fs_id") + "\",\"server_path\":\"/docs/report.pdf\",");
    EXPECT_EQ(report.get("extent", ""), "6");
    EXPECT_EQ(report.get("is_dir", ""), "0");
    const std::string cursor = done.tree.get("cursor", "");
    ASSERT_NE(cursor, "null");

    admin("remove", {{"uk", "1001"}, {"path", "/docs/report.pdf"}});
    admin("put", {{"uk", "1001"}, {"path", "/docs/new.txt"}, {"text", "n"}});
    done = diff(cursor, 2);
    ASSERT_EQ(done.error, 0);
    EXPECT_EQ(details(done), (std::vector<std::string>{"/docs/report.pdf true", "/docs/new.txt false"}));
    EXPECT_EQ(done.tree.get("reset", ""), "false");
    EXPECT_NE(done.tree.get("cursor", ""), cursor);

    done = diff("null", 1, true);
    ASSERT_EQ(done.error, 0);
    EXPECT_EQ(details(done), (std::vector<std::string>{"/_zdx_.workspace false", "/_zdx_.workspace/w.txt false"}));
}

TEST_F(DiffReply, LiteralBodiesGiveTheWholePageOrOneError) {
    const nlohmann::json good = entry_json(5, "/d/a.txt", {{"isdelete", 0}});
    auto with = [&](nlohmann::json extra) {
        nlohmann::json e = good;
        for (auto& item : extra.items()) {
            if (item.value().is_null()) e.erase(item.key());
            else e[item.key()] = item.value();
        }
        return e;
    };
    auto page = [](nlohmann::json entries, nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json j = {{"errno", 0}, {"entries", entries}};
        for (auto& item : extra.items()) j[item.key()] = item.value();
        return j.dump();
    };
    struct Row {
        const char* rule;
        std::string body;
        int status;
        int error;
        std::vector<std::string> details;
        std::string cursor;  // expected "cursor" on success
        std::size_t requests;
    };
    const std::vector<Row> rows = {
        {"an empty page keeps the cursor sent", R"({"errno":0,"has_more":false,"entries":[]})", 0, 0, {}, "c.7", 1},
        {"cursor, has_more and entries inside data",
         nlohmann::json{{"errno", 0}, {"data", {{"cursor", "c.9"}, {"has_more", true}, {"entries", {good}}}}}.dump(), 0,
         0, {"/d/a.txt false"}, "c.9", 1},
        {"numbers and flags as text are read as the text reader would",
         page({with({{"size", "12"}, {"isdelete", "1"}, {"fs_id", "5"}})}, {{"has_more", "true"}}), 0, 0,
         {"/d/a.txt true"}, "c.7", 1},
        {"entries without a usable path are skipped, the rest applied",
         page({with({{"path", nullptr}}), with({{"path", ""}}), with({{"path", "d/rel.txt"}}),
               with({{"path", "/d/b.txt"}, {"size", "big"}}), with({{"path", "/d/c.txt"}})}),
         0, 0, {"/d/c.txt false"}, "c.7", 1},
        {"an entry without isdelete fails the page", page({good, with({{"isdelete", nullptr}})}), 0, 99998, {}, "", 3},
        {"a failed page's cursor is not sent again",
         page({good, with({{"isdelete", nullptr}})}, {{"cursor", "c.past"}}), 0, 99998, {}, "", 3},
        {"no entries", R"({"errno":0,"cursor":"c.8"})", 0, 99998, {}, "", 3},
        {"no errno is retried, then 99999", R"({"entries":[]})", 0, 99999, {}, "", 3},
        {"a has_more that is no flag", page({good}, {{"has_more", "maybe"}}), 0, 99998, {}, "", 3},
        {"a final service error", R"({"errno":20})", 0, 20, {}, "", 1},
        {"a body that is not JSON", "{\"errno\":0,\"entries\":[", 0, 99998, {}, "", 3},
        {"a 503 with its error_code is final", R"({"error_code":31034})", 503, 31034, {}, "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        service.faults().clear();
        service.calls().clear();
        nlohmann::json rule = {{"endpoint", "api/filediff"}, {"body", row.body}};
        if (row.status) rule["status"] = row.status;
        fault(rule);
        const Completion done = diff("c.7");
        EXPECT_EQ(done.count, 1);
        EXPECT_EQ(done.error, row.error);
        EXPECT_EQ(details(done), row.details);
        if (row.error == 0) {
            EXPECT_EQ(done.tree.get("cursor", ""), row.cursor);
        } else {
            EXPECT_TRUE(done.tree.empty());
        }
        EXPECT_EQ(calls("api/filediff").size(), row.requests);
        for (const auto& call : calls("api/filediff")) EXPECT_EQ(call.body.rfind("cursor=c%2e7&", 0), 0u) << call.body;
    }
    EXPECT_FALSE(agent_lines("FileDiffProcessor entry skipped").empty());
    EXPECT_EQ(agent_lines("op=file_diff@#type=file_diff_fail@#http_code=503@#network_code=0@#local_code=0@#diffver=1@#count=$1")
                  .size(),
              1u);
    EXPECT_FALSE(agent_lines("op=file_diff@#type=file_diff_success@#diffver=1@#count=$1").empty());
    EXPECT_TRUE(agent_lines("rel.txt").empty()) << "paths stay out of the log without the debug setting";
}

TEST_F(DiffReply, SkippedPathsAreLoggedOnlyWithTheDebugSetting) {
    const std::string body = nlohmann::json{{"errno", 0},
                                            {"entries", {entry_json(5, "visible-only-when-asked.txt", {{"isdelete", 0}})}}}
                                 .dump();
    fault({{"endpoint", "api/filediff"}, {"body", body}});
    EXPECT_EQ(diff("c.1").error, 0);
    EXPECT_TRUE(agent_lines("visible-only-when-asked").empty());
    debug_store()->switch_on("application/log_file_paths");
    EXPECT_EQ(diff("c.1").error, 0);
    EXPECT_EQ(agent_lines("visible-only-when-asked").size(), 1u);
}

}  // namespace
}  // namespace filelist_test
