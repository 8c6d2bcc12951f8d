#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tessik/src/core/file_property.h"
#include "tessik/src/core/log.h"
#include "tessik/src/core/path_guard.h"
#include "tessik/src/core/stat_codec.h"
#include "tessik/src/core/stat_queue.h"
#include "tessik/src/core/statistics.h"
#include "tessik/src/core/watchdog.h"
#include "tests/tessik/tessik_home.h"
#include "tools/testkit/sandbox.h"

namespace {

std::string gunzip(const std::string& in) {
    z_stream zs {};
    inflateInit2(&zs, 31);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    std::string out;
    char buf[4096];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : "<broken>";
}

TEST(TessikLog, SourceNamesLineLimitAndScrambling) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {{"a/b/c.cpp", "c.cpp"}, {"c.cpp", "c.cpp"}, {"x\\y\\z.cpp", "z.cpp"}, {"d/e\\f.cpp", "e\\f.cpp"}};
    for (const auto& c : cases) EXPECT_STREQ(tessik::source_name(c.path), c.name) << c.path;

    const std::string line = tessik::format_line("dir/file.cpp", 7, std::string(2000, 'x'));
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_NE(line.find("] file.cpp (7): xxx"), std::string::npos);

    testkit::Sandbox box("tessik");
    // a log over 10 MiB is emptied before use
    box.write("logs/tessik.log", std::string(11 * 1048576, 'o'));
    ASSERT_EQ(tessik::init_log(box.file("logs"), "tessik.log"), 0);
    std::string message = "key byte ";
    message.push_back(static_cast<char>(tessik::log_key()));
    message += " and after";
    TLOG("%s", message.c_str());
    tessik::close_log();
    const std::string raw = testkit::read_file(box.file("logs/tessik.log"));
    EXPECT_LT(raw.size(), 2048u);
    EXPECT_NE(raw.find('\0'), std::string::npos);  // the key byte itself scrambles to zero
    const std::string text = tessiktest::read_log(box.file("logs"));
    EXPECT_NE(text.find(message + "\n"), std::string::npos);
    EXPECT_EQ(tessik::init_log(box.file("missing/folder"), "tessik.log"), 8118);
}

TEST(TessikCodec, GzipThenRc4RoundTripsAndTheBodyIsOneMultipartPart) {
    std::string batch;
    for (int i = 0; i < 500; ++i) batch += "\nop=bt@#type=task_summary_bt@#hashstr=" + std::to_string(i) + "\n";
    std::string zipped;
    const char* stage = "";
    ASSERT_EQ(tessik::gzip_compress(batch, zipped, &stage), 0);
    EXPECT_EQ(static_cast<unsigned char>(zipped[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(zipped[1]), 0x8b);
    std::string sealed = zipped;
    tessik::rc4_apply("A04C93E8B5D1F26E7C38A9B0E45D16C2", sealed);
    EXPECT_NE(sealed, zipped);
    std::string opened = sealed;
    tessik::rc4_apply("A04C93E8B5D1F26E7C38A9B0E45D16C2", opened);
    EXPECT_EQ(gunzip(opened), batch);

    // RC4 test vector: key "Key", plaintext "Plaintext"
    std::string vector = "Plaintext";
    tessik::rc4_apply("Key", vector);
    const unsigned char expected[] = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
    EXPECT_EQ(0, memcmp(vector.data(), expected, sizeof expected));

    const std::string body = tessik::multipart_body("PAYLOAD");
    EXPECT_EQ(body,
              "----MULTI-PARTS-FORM-DATA-BOUNDARY\r\nContent-Disposition: form-data; name=\"userfile\"; "
              "filename=\"file\"\r\nContent-Type: application/octet-stream\r\n\r\nPAYLOAD\r\n"
              "----MULTI-PARTS-FORM-DATA-BOUNDARY--\r\n");
}

TEST(TessikPathGuard, OnlyPlainNamesPass) {
    auto info = [](const std::string& files) {
        return "d5:filesl" + files + "e4:name3:set12:piece lengthi16384e6:pieces0:e";
    };
    auto file = [](const std::vector<std::string>& parts) {
        std::string list;
        for (const auto& p : parts) list += std::to_string(p.size()) + ":" + p;
        return "d6:lengthi1e4:pathl" + list + "ee";
    };
    struct Case {
        const char* name;
        std::string info;
        bool safe;
    } cases[] = {
        {"nested plain names", info(file({"a", "b.bin"}) + file({"c.bin"})), true},
        {"parent element", info(file({"..", "x"})), false},
        {"current element", info(file({".", "x"})), false},
        {"empty element", info(file({"", "x"})), false},
        {"slash inside an element", info(file({"a/../../x"})), false},
        {"backslash inside an element", info(file({"a\\x"})), false},
        {"parent as the name", "d6:lengthi1e4:name2:..12:piece lengthi16384e6:pieces0:e", false},
        {"v2 tree with a parent element", "d9:file treed2:..d0:d6:lengthi1eeee4:name1:ae", false},
        {"v2 tree plain", "d9:file treed1:ad0:d6:lengthi1eeee4:name1:ae", true},
    };
    for (const auto& c : cases) {
        std::string offending;
        EXPECT_EQ(tessik::info_names_are_safe(c.info.data(), static_cast<int>(c.info.size()), offending), c.safe)
            << c.name << " " << offending;
    }
}

TEST(TessikFileProperty, ChoicesFromCountOrIndexAndGrowth) {
    const bool wanted[3] = {true, false, true};
    const int32_t priorities[3] = {1, 0, -1};
    auto full = tessik::FileProperty::from_choices(3, wanted, priorities);
    EXPECT_EQ(full.file_count, 3);
    EXPECT_EQ(full.wanted, std::vector<bool>({true, false, true}));
    EXPECT_EQ(full.priorities, std::vector<int32_t>({1, 0, -1}));
    auto defaults = tessik::FileProperty::from_choices(3, nullptr, nullptr);
    EXPECT_EQ(defaults.wanted, std::vector<bool>(3, true));
    EXPECT_EQ(defaults.priorities, std::vector<int32_t>(3, 0));
    EXPECT_EQ(full.want_file(3, true), 8112);
    EXPECT_EQ(full.want_file(2, false), 0);

    auto grown = tessik::FileProperty::from_index(5, false);
    EXPECT_EQ(grown.file_count, -1);
    EXPECT_EQ(grown.wanted, std::vector<bool>({true, true, true, true, true, false}));
    EXPECT_TRUE(grown.priorities.empty());
    EXPECT_EQ(grown.want_file(9, true), 0);
    EXPECT_EQ(grown.want_count(), 10);
    EXPECT_TRUE(grown.wanted[7]);
    EXPECT_FALSE(grown.wanted[5]);

    tessik::FilePropertyMap map;
    EXPECT_TRUE(map.insert("h", full));
    EXPECT_FALSE(map.insert("h", defaults));  // the first one stays
    EXPECT_EQ(map.take("h")->wanted[1], false);
    EXPECT_FALSE(map.take("h").has_value());
}

TEST(TessikWatchdog, EndsByProgressByStopOrByTimeLimit) {
    struct Case {
        const char* name;
        tessik::tessik_torrent_info state;
        int ticks_to_end;
        bool no_progress;
    };
    tessik::tessik_torrent_info stuck {};
    stuck.status = tessik::BT_STATUS_DOWNLOAD;
    tessik::tessik_torrent_info meta_no_bytes = stuck;
    meta_no_bytes.got_meta = true;
    tessik::tessik_torrent_info queued = stuck;
    queued.status = tessik::BT_STATUS_DOWNLOAD_WAIT;
    tessik::tessik_torrent_info data = meta_no_bytes;
    data.download_size = 16384;
    tessik::tessik_torrent_info stopped = stuck;
    stopped.status = tessik::BT_STATUS_STOPPED;
    tessik::tessik_torrent_info complete = stopped;
    complete.is_complete = true;
    const Case cases[] = {
        {"no metadata runs out the limit", stuck, 5, true},
        {"metadata without bytes runs out the limit", meta_no_bytes, 5, true},
        {"waiting in the queue counts down too", queued, 5, true},
        {"first bytes end the watch at once", data, 1, false},
        {"stopped meanwhile ends it without progress", stopped, 1, true},
        {"complete ends it with progress", complete, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tessik::Watchdog watchdog(5);
        auto entry = std::make_shared<tessik::TorrentEntry>();
        ASSERT_TRUE(watchdog.begin(entry, "h", {}));
        EXPECT_FALSE(watchdog.begin(entry, "h", {}));  // the running watch goes on
        int ticks = 0;
        std::vector<tessik::Watchdog::Ended> ended;
        while (ended.empty() && ticks < 20) {
            ++ticks;
            ended = watchdog.pass([&](const tessik::EntryPtr&, tessik::tessik_torrent_info& s) { s = c.state; });
        }
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ticks, c.ticks_to_end);
        EXPECT_EQ(ended[0].no_progress, c.no_progress);
        EXPECT_EQ(ended[0].record.countdown <= 0, c.ticks_to_end == 5);
    }
    tessik::Watchdog watchdog(900);
    auto entry = std::make_shared<tessik::TorrentEntry>();
    watchdog.begin(entry, "h", {});
    tessik::Watchdog::Record record;
    EXPECT_TRUE(watchdog.cancel(entry, record));
    EXPECT_EQ(record.countdown, 900);
    EXPECT_FALSE(watchdog.cancel(entry, record));
}

// Statistics against a scripted torrent: its record, its files and a clock.
class TessikStatistics : public ::testing::Test {
protected:
    void SetUp() override {
        tessik::Statistics::Source source;
        source.info = [this](const tessik::EntryPtr&, tessik::tessik_torrent_info& i) { i = info; };
        source.files = [this](const tessik::EntryPtr&) { return meta ? files : std::vector<tessik::tessik_file_info>(); };
        source.has_meta = [this](const tessik::EntryPtr&) { return meta; };
        source.status = [this](const tessik::EntryPtr&) { return info.status; };
        source.now = [this] { return now; };
        source.tail = [] { return std::string("@#uid=u@#deviceid=d@#app_version=v"); };
        stats = std::make_unique<tessik::Statistics>(source, queue);
        info.status = tessik::BT_STATUS_DOWNLOAD;
    }
    tessik::tessik_file_info file(uint64_t have, uint64_t size, bool wanted) {
        tessik::tessik_file_info f {};
        f.have = have;
        f.size = size;
        f.wanted = wanted;
        f.progress = static_cast<int32_t>(have * 100 / size);
        return f;
    }
    std::vector<std::string> take() {
        std::vector<std::string> out(queue.records.begin(), queue.records.end());
        queue.records.clear();
        return out;
    }
    static std::string field(const std::string& record, const std::string& key) {
        const auto at = record.find("@#" + key + "=");
        if (at == std::string::npos) return "<none>";
        const auto start = at + key.size() + 3;
        return record.substr(start, record.find("@#", start) - start);
    }

    tessik::StatQueue queue;
    std::unique_ptr<tessik::Statistics> stats;
    tessik::tessik_torrent_info info {};
    std::vector<tessik::tessik_file_info> files;
    bool meta = false;
    int64_t now = 1000;
    tessik::EntryPtr torrent = std::make_shared<tessik::TorrentEntry>();
};

TEST_F(TessikStatistics, MagnetStoppedBeforeMetadataQueuesOneTorrentRecord) {
    stats->create(torrent, "abc", true);
    now = 1010;
    info.status = tessik::BT_STATUS_DOWNLOAD;
    stats->stop(torrent);
    auto records = take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rfind("op=bt@#type=task_summary_bt@#hashstr=abc@#", 0), 0u);
    EXPECT_EQ(field(records[0], "operation"), "stop");
    EXPECT_EQ(field(records[0], "file_cnt"), "0");
    EXPECT_EQ(field(records[0], "got_meta"), "0");
    EXPECT_EQ(field(records[0], "elapse"), "10");
    EXPECT_EQ(field(records[0], "meta_elapse"), "-1");
    EXPECT_EQ(field(records[0], "uid"), "u");
    stats->stop(torrent);  // posted already: nothing more
    EXPECT_TRUE(take().empty());
}

TEST_F(TessikStatistics, CompletionReportsOpenWantedFilesOnceAndUnwantedOnesAsUnwant) {
    meta = true;
    info.got_meta = true;
    files = {file(0, 100, true), file(0, 200, true), file(50, 50, true), file(0, 10, true)};
    stats->create(torrent, "abc", true);  // file 2 is complete already
    now = 1004;
    files[0] = file(100, 100, true);
    stats->file_complete(torrent, 0, files[0]);  // the scan reports file 0
    auto scanned = take();
    ASSERT_EQ(scanned.size(), 1u);
    EXPECT_EQ(field(scanned[0], "operation"), "file_complete");
    EXPECT_EQ(field(scanned[0], "file_speed"), "25");
    now = 1010;
    files[1] = file(200, 200, true);
    files[3] = file(5, 10, false);  // unwanted meanwhile, still incomplete
    stats->complete(torrent);
    auto records = take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(field(records[0], "file_idx"), "1");
    EXPECT_EQ(field(records[0], "operation"), "complete");
    EXPECT_EQ(field(records[0], "file_elapse"), "10");
    EXPECT_EQ(field(records[0], "file_speed"), "20");
    EXPECT_EQ(field(records[1], "file_idx"), "3");
    EXPECT_EQ(field(records[1], "operation"), "file_unwant");
}

TEST_F(TessikStatistics, UnwantAndRemoveOfARunningTorrentQueueAtOnceAndNoGainIsMinusOne) {
    meta = true;
    info.got_meta = true;
    files = {file(0, 100, true), file(0, 100, true)};
    stats->create(torrent, "abc", true);
    now = 1005;
    stats->file_want(torrent, 0, false, false, tessik::BT_STATUS_DOWNLOAD);
    stats->file_want(torrent, 1, false, true, tessik::BT_STATUS_DOWNLOAD);
    auto records = take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(field(records[0], "operation"), "file_unwant");
    EXPECT_EQ(field(records[0], "file_speed"), "-1");
    EXPECT_EQ(field(records[1], "operation"), "file_remove");
    stats->file_want(torrent, 7, false, false, tessik::BT_STATUS_DOWNLOAD);  // no slot: only logged
    EXPECT_TRUE(take().empty());
}

TEST_F(TessikStatistics, CleanupClosesEveryEntryAndDropForgetsOne) {
    stats->create(torrent, "abc", true);
    auto other = std::make_shared<tessik::TorrentEntry>();
    stats->create(other, "def", true);
    stats->drop(other);
    EXPECT_FALSE(stats->has(other));
    stats->cleanup();
    auto records = take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(field(records[0], "operation"), "cleanup");
    EXPECT_FALSE(stats->has(torrent));
}

}  // namespace
