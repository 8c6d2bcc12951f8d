// Tickets, the legal-account check, user reports, OCR search, configurations and click reports.
#include "tests/emulator/emulator_fixture.h"
#include "tools/emulator/digest.h"

namespace {

TEST_F(EmulatorTest, TicketsAreSignedWithTheConfiguredKeys) {
    admin("POST", "fixture", {{"key", "ticket_keys"}, {"value", {{"secret", "sk"}, {"ak", "ak"}}}});
    const std::string ts = std::to_string(emulator::now_seconds());
    auto create = [&](const std::string& sign, const std::string& body) {
        auto r = client.post(url("rest/2.0/mirror/ticket/thirdcreate?scene=pcvideo&timestamp=" + ts + "&sign=" + sign), body,
                             "application/json");
        return nlohmann::json::parse(r.body, nullptr, false);
    };
    const std::string good = emulator::sha1_hex("sk" + ts + "ak");
    auto made = create(good, R"({"description":"it broke","contact":"a@b"})");
    EXPECT_EQ(made["errno"], 0);
    EXPECT_EQ(made["data"]["ticket_id"], "T100000");
    EXPECT_EQ(create(emulator::sha1_hex(ts), "{}")["errno"], 31601) << "signed without the keys";
    EXPECT_EQ(create(good, "not json")["errno"], 2);
    auto tickets = admin("GET", "records?kind=tickets")["records"];
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0]["ticket"]["description"], "it broke");
}

TEST_F(EmulatorTest, AccountReportsAndSwitches) {
    const std::string legal = "api/checkapl/download?";
    EXPECT_EQ(client.get(url(legal) + "&logid=x&path=%2f").status, 200);
    EXPECT_EQ(get(legal)["errno"], 0);
    admin("POST", "fixture", {{"key", "legal/1001"}, {"value", {{"errno", 8102}, {"freezetime", 3600}}}});
    auto frozen = get(legal);
    EXPECT_EQ(frozen["errno"], 8102);
    EXPECT_EQ(frozen["freezetime"], 3600);

    EXPECT_EQ(post("api/report/user", "timestamp=100&action=pc_unilirrapemmet_login")["errno"], 0);
    EXPECT_EQ(post("api/report/user", "action=x")["errno"], 2);
    EXPECT_EQ(admin("GET", "records?kind=user_reports")["records"].size(), 1u);

    EXPECT_EQ(post("api/statusocr", " ")["data"]["ocr_image_card"]["status"], 0);
    EXPECT_EQ(post("api/addocr", " ")["data"]["ocr_image_card"]["status"], 1);
    EXPECT_EQ(post("api/statusocr", " ")["data"]["ocr_image_card"]["status"], 1) << "applying turns it on";

    admin("POST", "fixture", {{"key", "plessan"}, {"value", {{"exp", 1}}}});
    EXPECT_EQ(get("plessan/getcfg?app=cumbrel&type=2&os=MacOS")["data"]["exp"], 1);
    EXPECT_EQ(get("plessan/getcfg?type=2")["errno"], 2);

    admin("POST", "fixture", {{"key", "game_config"}, {"value", {{"site", {{"host", "games.example"}}}}}});
    auto game = get("gameapi?action=drev_micro_game_config");
    EXPECT_EQ(game["errno"], 0);
    EXPECT_EQ(game["site"]["host"], "games.example");
    EXPECT_EQ(get("gameapi?action=other")["errno"], 2);

    EXPECT_EQ(post("api/rudivu/clickreport?", "click=1")["errno"], 0);
    EXPECT_EQ(admin("GET", "records?kind=click_reports")["records"][0]["body"], "click=1");
}

TEST_F(EmulatorTest, FaultsApplyToTheNewEndpoints) {
    service.faults().add(emulator::FaultRule::from_json({{"endpoint", "api/statusocr"}, {"errno", 31034}, {"times", 1}}));
    service.faults().add(emulator::FaultRule::from_json({{"endpoint", "api/mediainfo"}, {"status", 503}, {"times", 1}}));
    EXPECT_EQ(post("api/statusocr", " ")["errno"], 31034);
    EXPECT_EQ(post("api/statusocr", " ")["errno"], 0) << "only the next call";
    long status = 0;
    get("api/mediainfo?app_id=318604&type=T&path=%2fx", &status);
    EXPECT_EQ(status, 503);
    auto unsigned_call = client.get(service.root() + "api/statusocr?clienttype=21&devuid=x&rand=bad&time=1");
    EXPECT_EQ(unsigned_call.status, 403) << "the common query's signature is checked";
}

}  // namespace

namespace {

// Both statistics services post to one path; the BitTorrent library's query carries "ver".
TEST_F(EmulatorTest, StatisticsUploadsReachTheServiceTheyAreFor) {
    testkit::HttpFetch anyone;
    anyone.ca_file = client.ca_file;
    anyone.post(service.root() + "statistics?ver=1&clienttype=36&version=1.0.10.30", "not a batch", "text/plain");
    anyone.post(service.root() + "statistics?clienttype=21&devuid=d&channel=c&version=1&id=1&vip=0", "not an upload",
                "text/plain");
    ASSERT_EQ(service.bt_statistics().uploads().size(), 1u);
    EXPECT_NE(service.bt_statistics().uploads()[0].target.find("ver=1"), std::string::npos);
    ASSERT_EQ(service.statistics().uploads().size(), 1u);
    EXPECT_EQ(service.statistics().uploads()[0].query.count("ver"), 0u);
}

}  // namespace
