#include <fstream>
#include <regex>

#include "tests/emulator/emulator_fixture.h"
#include "tools/testkit/child_process.h"
#include "tools/testkit/sandbox.h"
#include "tools/testkit/wait_until.h"

namespace {

TEST_F(EmulatorTest, FaultsHitTheNamedEndpointForTheirNumberOfCalls) {
    const std::string list = "api/list?dir=%2f";
    struct Case {
        const char* name;
        nlohmann::json rule;
        long status;        // of the faulted call
        int curl_code;      // 0, or the transfer error the client sees
        bool json_reply;    // the faulted body parses
        int error;          // its errno when it does
    } cases[] = {
        {"a service error number", {{"endpoint", "api/list"}, {"errno", 31034}, {"times", 2}}, 200, 0, true, 31034},
        {"an HTTP status with an error number", {{"endpoint", "api/list"}, {"status", 503}, {"errno", 99}, {"times", 2}},
         503, 0, true, 99},
        {"a reset connection", {{"endpoint", "api/list"}, {"action", "reset"}, {"times", 2}}, 0, -1, false, 0},
        {"a truncated body", {{"endpoint", "api/list"}, {"action", "truncate"}, {"truncate_at", 5}, {"times", 2}}, 200,
         18, false, 0},
        {"a malformed body", {{"endpoint", "api/list"}, {"action", "malformed"}, {"times", 2}}, 200, 0, false, 0},
        {"a delay alone answers normally", {{"endpoint", "api/list"}, {"delay_ms", 30}, {"times", 2}}, 200, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.faults().clear();
        int id = service.faults().add(emulator::FaultRule::from_json(c.rule));
        for (int call = 0; call < 3; ++call) {
            SCOPED_TRACE(call);
            // A fresh connection each time: curl silently repeats a request whose reused
            // connection was reset before any answer.
            testkit::HttpFetch fresh;
            fresh.ca_file = client.ca_file;
            fresh.cookie = client.cookie;
            auto r = fresh.post(url(list), " ");
            auto j = nlohmann::json::parse(r.body, nullptr, false);
            if (call == 2) {  // the rule is used up
                EXPECT_EQ(r.status, 200);
                EXPECT_EQ(j["errno"], 0);
                continue;
            }
            EXPECT_EQ(r.status, c.status);
            if (c.curl_code < 0) EXPECT_NE(r.curl_code, 0);
            else EXPECT_EQ(r.curl_code, c.curl_code) << r.error;
            EXPECT_EQ(j.is_object(), c.json_reply) << r.body;
            if (c.json_reply) {
                EXPECT_EQ(j["errno"], c.error);
            }
        }
        EXPECT_EQ(service.faults().rules()[0].hits, 2);
        EXPECT_EQ(service.calls().since(0, "api/list").back().fault, 0);
        EXPECT_EQ(service.calls().since(0, "api/list").end()[-2].fault, id);
    }
    auto other = post("api/quota", " ");
    EXPECT_EQ(other["errno"], 0) << "other endpoints are untouched";
}

TEST_F(EmulatorTest, FaultAfterTheHandlerLosesTheAnswerButKeepsTheChange) {
    service.faults().add(emulator::FaultRule::from_json(
        {{"endpoint", "api/create"}, {"action", "reset"}, {"after_handler", true}, {"match", "/kept"}, {"times", 1}}));
    auto lost = client.post(url("api/create?a=commit"), "path=" + kernel_encode("/other") + "&size=0&isdir=1");
    EXPECT_EQ(lost.curl_code, 0) << "the match keeps other paths clean";
    testkit::HttpFetch fresh;  // a new connection, which curl does not retry after a reset
    fresh.ca_file = client.ca_file;
    fresh.cookie = client.cookie;
    auto r = fresh.post(url("api/create?a=commit"), "path=" + kernel_encode("/kept") + "&size=0&isdir=1");
    EXPECT_NE(r.curl_code, 0);
    EXPECT_TRUE(service.store().find("u1001", "/kept").has_value()) << "the folder was made before the reset";
}

TEST_F(EmulatorTest, AShareOfCallsFaultsAndRepeatsWithTheSeed) {
    auto run = [&] {
        service.faults().clear();
        service.faults().add(emulator::FaultRule::from_json({{"endpoint", "api/quota"}, {"errno", 31034}, {"percent", 30}, {"seed", 7}}));
        std::string pattern;
        for (int i = 0; i < 60; ++i) pattern += post("api/quota", " ")["errno"] == 0 ? '.' : 'x';
        return pattern;
    };
    std::string first = run();
    auto faulted = std::count(first.begin(), first.end(), 'x');
    EXPECT_GT(faulted, 5);
    EXPECT_LT(faulted, 40);
    EXPECT_EQ(run(), first);
}

TEST_F(EmulatorTest, AdminReadsAndChangesTheTreeAndRecordsCalls) {
    admin("POST", "put", {{"uk", "1001"}, {"path", "/adm/gen.bin"}, {"size", 5000}, {"seed", 3}});
    admin("POST", "put", {{"uk", "1001"}, {"path", "/adm/folder"}, {"isdir", true}});
    admin("POST", "move", {{"uk", "1001"}, {"from", "/adm/gen.bin"}, {"to", "/adm/folder/gen.bin"}});
    auto tree = admin("GET", "tree?uk=1001")["entries"];
    std::vector<std::string> paths;
    for (const auto& e : tree) paths.push_back(e["path"]);
    EXPECT_EQ(paths, (std::vector<std::string>{"/adm", "/adm/folder", "/adm/folder/gen.bin"}));
    testkit::HttpFetch a;
    a.ca_file = client.ca_file;
    auto bytes = a.get(service.root() + "__admin/content?uk=1001&path=" + kernel_encode("/adm/folder/gen.bin"));
    EXPECT_EQ(bytes.body.size(), 5000u);
    admin("POST", "remove", {{"uk", "1001"}, {"path", "/adm"}});
    EXPECT_TRUE(admin("GET", "tree?uk=1001")["entries"].empty());
    EXPECT_THROW(admin("POST", "remove", {{"uk", "1001"}, {"path", "/adm"}}), std::runtime_error);

    post("api/list?dir=%2f", "probe=1");
    auto calls = admin("GET", "calls?endpoint=api/list")["calls"];
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back()["body"], "probe=1");
    EXPECT_EQ(calls.back()["uk"], "1001");

    int id = admin("POST", "faults", {{"endpoint", "api/list"}, {"errno", 2}})["id"];
    EXPECT_EQ(post("api/list?dir=%2f", " ")["errno"], 2);
    admin("DELETE", "faults?id=" + std::to_string(id));
    EXPECT_EQ(post("api/list?dir=%2f", " ")["errno"], 0);
}

TEST_F(EmulatorTest, MountsTheKeyExchangeAndStatisticsServices) {
    testkit::HttpFetch anyone;
    anyone.ca_file = client.ca_file;
    auto r = anyone.post(service.root() + "cumbrel/exkey", std::string(64, 'a'), "text/plain");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(service.key_exchange().requests(), 1);
    EXPECT_EQ(service.calls().count("cumbrel/exkey"), 1u);
    EXPECT_NE(anyone.post(service.root() + "statistics", "x").status, 404);
}

TEST(EmulatorProgram, PrintsItsRootAndServesUntilTerminated) {
    testkit::Sandbox box;
    std::string program = std::string(std::getenv("CUMBREL_BUILD_DIR") ? std::getenv("CUMBREL_BUILD_DIR") : ".") +
                          "/bin/service_emulator";
    testkit::ChildProcess child({program, "--data", box.file("data"), "--info", box.file("info.json")},
                                box.file("out.log"));
    ASSERT_TRUE(testkit::wait_until([&] { return std::ifstream(box.file("info.json")).good(); },
                                    std::chrono::seconds(20)))
        << testkit::read_file(box.file("out.log"));
    auto info = nlohmann::json::parse(testkit::read_file(box.file("info.json")));
    ASSERT_TRUE(testkit::wait_until(
        [&] { return testkit::read_file(box.file("out.log")).find("listening on") != std::string::npos; }));
    EXPECT_NE(testkit::read_file(box.file("out.log")).find(info["root"].get<std::string>()), std::string::npos);
    testkit::HttpFetch c;
    c.ca_file = info["ca_cert"];
    c.cookie = info["users"][0]["login"]["cookies"][0];
    auto r = c.post(info["root"].get<std::string>() + "api/quota?clienttype=21", " ");
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(nlohmann::json::parse(r.body)["errno"], 0);
    EXPECT_EQ(child.stop(), 0) << "a clean exit on SIGTERM";
}

}  // namespace

namespace {

TEST_F(EmulatorTest, ALiteralBodyRuleAnswersItsTextAndEveryAnswerIsDated) {
    put("/docs/a.txt", "a");
    service.faults().add(emulator::FaultRule::from_json(
        {{"endpoint", "api/list"}, {"status", 502}, {"body", "{\"errno\":0,\"list\":["}, {"times", 1}}));
    auto r = client.post(url("api/list?dir=%2fdocs"), " ");
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(r.body, "{\"errno\":0,\"list\":[");
    EXPECT_TRUE(std::regex_match(r.headers["date"], std::regex("[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT")))
        << r.headers["date"];
    r = client.post(url("api/list?dir=%2fdocs"), " ");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(nlohmann::json::parse(r.body).value("errno", -1), 0);
    EXPECT_FALSE(r.headers["date"].empty());
    EXPECT_EQ(emulator::http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST_F(EmulatorTest, MarksPutOnAnEntryShowInListingsAndTheDiff) {
    admin("POST", "put", {{"uk", uk}, {"path", "/v/clip.mp4"}, {"text", "v"}, {"extent_int8", 6}, {"wpfile", 1},
                          {"duration", 42}});
    admin("POST", "put", {{"uk", uk}, {"path", "/v/plain.txt"}, {"text", "p"}});
    const auto listed = post("api/list?dir=%2fv", " ");
    ASSERT_EQ(listed["list"].size(), 2u) << listed.dump();
    const auto& clip = listed["list"][0]["path"] == "/v/clip.mp4" ? listed["list"][0] : listed["list"][1];
    const auto& plain = listed["list"][0]["path"] == "/v/clip.mp4" ? listed["list"][1] : listed["list"][0];
    EXPECT_EQ(clip.value("extent_int8", 0), 6);
    EXPECT_EQ(clip.value("wpfile", 0), 1);
    EXPECT_EQ(clip.value("duration", 0), 42);
    EXPECT_FALSE(plain.contains("extent_int8") || plain.contains("wpfile") || plain.contains("duration"));
    const auto diff = post("api/filediff?block_list=0", "cursor=null");
    bool seen = false;
    for (const auto& e : diff["entries"]) {
        if (e["path"] == "/v/clip.mp4") seen = e.value("duration", 0) == 42 && e.value("extent_int8", 0) == 6;
    }
    EXPECT_TRUE(seen) << diff.dump();
    // A moved entry keeps its marks.
    admin("POST", "move", {{"uk", uk}, {"from", "/v/clip.mp4"}, {"to", "/v/moved.mp4"}});
    const auto after = post("api/list?dir=%2fv", " ");
    bool kept = false;
    for (const auto& e : after["list"]) {
        if (e["path"] == "/v/moved.mp4") kept = e.value("wpfile", 0) == 1;
    }
    EXPECT_TRUE(kept) << after.dump();
}

}  // namespace
