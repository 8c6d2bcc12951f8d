#include "tests/emulator/emulator_fixture.h"
#include "tools/emulator/digest.h"

namespace {

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return s;
}

TEST_F(EmulatorTest, DownloadServesWholeFilesAndByteRanges) {
    const std::string content = pattern(100000);
    put("/dl/file.bin", content);
    const std::string target = service.root() + "rest/2.0/zdx/file?app_id=318604&method=download&check_blue=1&ec=1&path=" +
                               kernel_encode("/dl/file.bin") + "&open_pflag=0";
    struct Case {
        const char* name;
        std::string range;
        long status;
        std::string body;
        std::string content_range;
    } cases[] = {
        {"whole file", "", 200, content, ""},
        {"closed range", "10-19", 206, content.substr(10, 10), "bytes 10-19/100000"},
        {"open range to the end", "99990-", 206, content.substr(99990), "bytes 99990-99999/100000"},
        {"a range past the end is clipped", "99995-200000", 206, content.substr(99995), "bytes 99995-99999/100000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = client.request("GET", target, "", c.range);
        ASSERT_EQ(r.curl_code, 0) << r.error;
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.body == c.body) << "got " << r.body.size() << " bytes";
        EXPECT_EQ(r.headers["content-range"], c.content_range);
        EXPECT_EQ(r.headers["content-md5"], emulator::md5_hex(content));
    }
    auto beyond = client.request("GET", target, "", "200000-");
    EXPECT_EQ(beyond.status, 416);
    auto missing = client.get(service.root() + "rest/2.0/zdx/file?method=download&path=" + kernel_encode("/dl/none"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(nlohmann::json::parse(missing.body)["error_code"], 31066);
    testkit::HttpFetch stranger;
    stranger.ca_file = client.ca_file;
    EXPECT_EQ(stranger.get(target).status, 403) << "downloads need the login cookie";
}

TEST_F(EmulatorTest, EnterpriseFilesLiveInTheirOwnSpace) {
    ASSERT_EQ(service.put_file("1002", "2001", "/team/doc.txt", "shared"), 0);
    auto listing = post("mid_enterprise_v2/api/list?app_id=47120896&cid=2001&dir=" + kernel_encode("/team") + "&page=1&num=10", " ");
    ASSERT_EQ(listing["list"].size(), 1u) << "account 1001 sees what 1002 put into the shared space";
    EXPECT_EQ(post("api/list?dir=" + kernel_encode("/team"), " ")["errno"], -9) << "not in the personal space";
    auto r = client.get(service.root() + "mid_enterprise_v2/rest/2.0/zdx/file?app_id=47120896&method=download&path=" +
                        kernel_encode("/team/doc.txt") + "&cid=2001&open_pflag=0");
    EXPECT_EQ(r.body, "shared");
}

TEST_F(EmulatorTest, QuotaFollowsTheTreeAndMembershipTheAccount) {
    put("/q/a", std::string(1000, 'a'));
    put("/q/b", std::string(24, 'b'));
    auto quota = get("api/quota?checkexpire=1");
    ASSERT_EQ(quota["errno"], 0);
    EXPECT_EQ(quota["used"], 1024);
    EXPECT_EQ(quota["total"], 2LL << 40);
    for (const char* key : {"total", "used", "sbox_total", "sbox_used"}) EXPECT_TRUE(quota.contains(key)) << key;

    auto member = get("rest/2.0/membership/user?method=query");
    EXPECT_EQ(member["level_info"]["current_level"], 4);
    EXPECT_EQ(member["product_infos"][0]["cluster"], "vip");
    EXPECT_EQ(member["product_infos"][0]["detail_cluster"], "vip");
    EXPECT_TRUE(member.contains("currenttime"));

    get("rest/2.0/membership/status?method=changequery&vip=1");  // drain what the puts caused
    admin("POST", "users", {{"uk", "1001"}, {"vip_type", 2}, {"vip_level", 6}});
    auto change = get("rest/2.0/membership/status?method=changequery&vip=1");
    EXPECT_EQ(change["data"]["change_list"], nlohmann::json({"user_vip_status"}));
    EXPECT_TRUE(get("rest/2.0/membership/status?method=changequery&vip=1")["data"]["change_list"].empty());
    auto svip = get("rest/2.0/membership/user?method=query");
    EXPECT_EQ(svip["product_infos"][0]["detail_cluster"], "svip");
    EXPECT_TRUE(svip["product_infos"][0].contains("auto_upgrade_to_svip"));
}

TEST_F(EmulatorTest, ConfigurationRefreshAnswersNewerTypesThenTheirValues) {
    admin("POST", "config", {{"type", "application"}, {"version", 13}, {"values", {{"enable_x", "1"}, {"n", 5}}}});
    auto check = post("api/cfginvoke?type=cfgcheck", "cfg={\"application\":12,\"system_limit\":1}");
    ASSERT_EQ(check["errno"], 0) << check.dump();
    EXPECT_EQ(check["cfg"], nlohmann::json({{"application", 13}}));
    auto text = post("api/cfginvoke?type=cfgtext", "cfg={\"application\":13}");
    EXPECT_EQ(text["cfg"]["application"]["enable_x"], "1");
    EXPECT_EQ(text["cfg"]["application"]["ver"], "13");
    EXPECT_EQ(post("api/cfginvoke?type=cfgcheck", "cfg=oops")["errno"], 2);
    testkit::HttpFetch anonymous;
    anonymous.ca_file = client.ca_file;
    EXPECT_EQ(anonymous.post(service.root() + "api/cfginvoke?type=cfgcheck", "cfg={}").status, 200)
        << "asked before login too";
}

TEST_F(EmulatorTest, HttpDnsAnswersSignedRequestsOnly) {
    admin("POST", "dns", {{"host", "pcs.example.test"}, {"ipv4", {"127.0.0.1"}}, {"ipv6", {"::1"}}, {"ttl", 90}});
    const std::string id = service.settings().dns_account_id();
    const std::string secret = service.settings().dns_account_secret();
    auto resolve = [&](const std::string& account, std::int64_t t, const std::string& key) {
        std::string ts = std::to_string(t);
        return client.get(service.root() + "v4/resolve?account_id=" + account + "&tag=Cumbrel&t=" + ts +
                          "&sign=" + emulator::md5_hex("Cumbrel-" + key + "-" + ts));
    };
    std::int64_t later = emulator::now_seconds() + 300;
    auto good = resolve(id, later, secret);
    ASSERT_EQ(good.status, 200) << good.body;
    auto data = nlohmann::json::parse(good.body)["data"]["pcs.example.test"];
    EXPECT_EQ(data["ipv4"]["ip"], nlohmann::json({"127.0.0.1"}));
    EXPECT_EQ(data["ipv6"]["ttl"], 90);
    EXPECT_EQ(data["ipv4"]["msg"], "ok");
    struct Case {
        const char* name;
        std::string account;
        std::int64_t t;
        std::string key;
        int error;
    } cases[] = {
        {"an unknown account", "1", later, secret, 1001},
        {"a wrong secret", id, later, "guess", 1002},
        {"an expired request", id, emulator::now_seconds() - 10, secret, 1003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = resolve(c.account, c.t, c.key);
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(nlohmann::json::parse(r.body)["error_code"], c.error);
    }
}

}  // namespace

namespace {

TEST_F(EmulatorTest, DeviceSwitchesExperimentsAndTheProbe) {
    auto before = get("api/account/getdeviceswitch?seg=2&switch=192");
    ASSERT_EQ(before["errno"], 0) << before.dump();
    EXPECT_EQ(before["list"], nlohmann::json({{"64", 0}, {"128", 0}}));
    EXPECT_EQ(get("api/account/setdeviceswitch?seg=2&switch_on=64")["errno"], 0);
    EXPECT_EQ(get("api/account/setdeviceswitch?seg=2&switch_on=128")["errno"], 0);
    EXPECT_EQ(get("api/account/setdeviceswitch?seg=2&switch_off=128")["errno"], 0);
    EXPECT_EQ(get("api/account/getdeviceswitch?seg=2&switch=192")["list"], nlohmann::json({{"64", 1}, {"128", 0}}));
    EXPECT_EQ(get("api/account/getdeviceswitch?seg=2&switch=32")["list"], nlohmann::json({{"32", 0}}));
    EXPECT_EQ(get("api/account/setdeviceswitch?seg=2")["errno"], 2);

    auto ab = get("rest/2.0/membership/product?method=abconfig&from=pc_experiments");
    EXPECT_EQ(ab["error_code"], 0);
    EXPECT_EQ(ab["data"]["commonabconfig_abtest"]["commonabconfig_batchupload"]["switch"], 1);
    admin("POST", "abconfig", {{"data", {{"show_video_voucher", true}}}});
    EXPECT_EQ(get("rest/2.0/membership/product?method=abconfig&sid=98787")["data"]["show_video_voucher"], true);

    testkit::HttpFetch anyone;
    anyone.ca_file = client.ca_file;
    auto probe = anyone.get(service.root() + "res/static/thirdparty/connect.jpg?t=1700000000");
    EXPECT_EQ(probe.status, 200);
    EXPECT_EQ(probe.headers["content-type"], "image/jpeg");
    EXPECT_EQ(probe.body.substr(0, 2), "\xFF\xD8");
}

}  // namespace
