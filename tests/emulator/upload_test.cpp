#include <random>
#include <thread>

#include "tests/emulator/emulator_fixture.h"
#include "tools/emulator/digest.h"
#include "tools/testkit/sandbox.h"

namespace {

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(rng());
    return out;
}

class UploadTest : public EmulatorTest {
protected:
    struct Upload {
        std::string path;
        std::string content;
        std::vector<std::string> blocks;  // block contents
        std::vector<std::string> md5s;
    };

    Upload prepare(const std::string& path, const std::string& content) {
        Upload u{path, content, {}, {}};
        std::size_t bs = static_cast<std::size_t>(emulator::block_size_for(static_cast<std::int64_t>(content.size())));
        for (std::size_t pos = 0; pos < content.size(); pos += bs) {
            u.blocks.push_back(content.substr(pos, bs));
            u.md5s.push_back(emulator::md5_hex(u.blocks.back()));
        }
        return u;
    }

    std::string block_list(const Upload& u) const {
        std::string s = "[";
        for (std::size_t i = 0; i < u.md5s.size(); ++i) s += (i ? ",\"" : "\"") + u.md5s[i] + "\"";
        return s + "]";
    }

    // The precreate body as the kernel writes it, with the rapid-upload check when asked.
    std::string precreate_body(const Upload& u, const std::string& uploadid = "", bool check = false,
                               bool honest = true) {
        std::string body = "path=" + kernel_encode(u.path) + "&target_path=" + kernel_encode(u.path) +
                           "&size=" + std::to_string(u.content.size()) + "&isdir=0&block_list=" + block_list(u) + "&";
        if (!uploadid.empty()) body += "uploadid=" + kernel_encode(uploadid) + "&";
        body += "autoinit=1&local_mtime=1700000000&method=post&mode=1&content-md5=" + emulator::md5_hex(u.content);
        if (check) {
            std::string t = std::to_string(emulator::now_seconds());
            std::uint64_t n = std::stoull(emulator::md5_hex(uk + emulator::md5_hex(u.content) + t).substr(0, 8), nullptr, 16);
            std::size_t length = std::min<std::size_t>(u.content.size(), 4096);
            std::size_t offset = n % (u.content.size() - length + 1);
            std::string slice = u.content.substr(offset, length);
            if (!honest) slice[0] ^= 1;
            body += "&data_time=" + t + "&data_offset=" + std::to_string(offset) +
                    "&data_length=" + std::to_string(length) + "&data_content=" + kernel_encode(emulator::base64_encode(slice));
        }
        return body;
    }

    testkit::FetchResult send_block(const Upload& u, const std::string& uploadid, int seq, const std::string& data,
                                    const std::string& extra = "") {
        std::int64_t offset = emulator::block_size_for(static_cast<std::int64_t>(u.content.size())) * seq;
        std::string target = "rest/2.0/zdx/superfile2?app_id=318604&method=upload&path=" + kernel_encode(u.path) +
                             "&uploadid=" + kernel_encode(uploadid) + "&partseq=" + std::to_string(seq) +
                             "&partoffset=" + std::to_string(offset) + extra;
        return client.post_multipart(url(target), "file", "blob", data);
    }

    nlohmann::json commit(const Upload& u, const std::string& uploadid, const std::string& rtype = "&rtype=1") {
        return post("api/create?a=commit", "path=" + kernel_encode(u.path) + "&target_path=" + kernel_encode(u.path) +
                                               "&size=" + std::to_string(u.content.size()) + "&isdir=0&uploadid=" +
                                               kernel_encode(uploadid) + "&block_list=" + block_list(u) +
                                               "&method=post" + rtype + "&sequence=1&local_mtime=1700000000&mode=1");
    }

    std::string cloud_content(const std::string& path) {
        auto e = service.store().find("u1001", path);
        return e ? testkit::read_file(service.store().content_path(e->md5)) : std::string("<missing>");
    }
};

TEST_F(UploadTest, BlocksThenCommitCreateTheFile) {
    auto u = prepare("/up/big.bin", random_bytes((9u << 20) + 123, 7));
    ASSERT_EQ(u.blocks.size(), 3u);
    auto pre = post("api/precreate", precreate_body(u));
    ASSERT_EQ(pre["errno"], 0) << pre.dump();
    EXPECT_EQ(pre["return_type"], 1);
    EXPECT_EQ(pre["block_list"], nlohmann::json({0, 1, 2}));
    std::string id = pre["uploadid"];

    auto located = client.get(service.root() + "rest/2.0/zdx/file?app_id=318604&method=locateupload&esl=1&ehps=0&upload_version=2.0&" + common_query());
    auto servers = nlohmann::json::parse(located.body);
    EXPECT_EQ(servers["servers"][0]["server"], service.server().base_url());

    for (int i = 0; i < 3; ++i) {
        auto r = send_block(u, id, i, u.blocks[static_cast<std::size_t>(i)]);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(nlohmann::json::parse(r.body)["md5"], u.md5s[static_cast<std::size_t>(i)]);
    }
    auto done = commit(u, id);
    ASSERT_EQ(done["errno"], 0) << done.dump();
    for (const char* key : {"fs_id", "path", "mtime", "ctime", "md5", "category", "revision", "owner_uk", "file_key"}) {
        EXPECT_TRUE(done.contains(key)) << key;
    }
    EXPECT_EQ(done["size"], u.content.size());
    EXPECT_TRUE(cloud_content("/up/big.bin") == u.content);
    EXPECT_EQ(service.store().find("u1001", "/up/big.bin")->local_mtime, 1700000000);
    EXPECT_EQ(commit(u, id)["errno"], 31208) << "the upload is finished";
}

TEST_F(UploadTest, BadBlocksAndIncompleteUploadsAreRefused) {
    auto u = prepare("/up/two.bin", random_bytes((4u << 20) + 10, 3));
    std::string id = post("api/precreate", precreate_body(u))["uploadid"];
    struct Case {
        const char* name;
        int seq;
        std::string data;
        std::string extra;
        long status;
        int error;
    } cases[] = {
        {"a whole block with the wrong bytes", 0, std::string(4u << 20, 'z'), "", 400, 31365},
        {"more bytes than the block holds", 1, std::string(11, 'q'), "", 400, 31364},
        {"a part number outside the upload", 5, "x", "", 400, 31299},
        {"an unknown upload id", 0, "x", "&uploadid=nope", 404, 31208},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.extra.empty() ? send_block(u, id, c.seq, c.data) : send_block(u, "nope", c.seq, c.data);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(nlohmann::json::parse(r.body)["error_code"], c.error) << r.body;
    }
    ASSERT_EQ(send_block(u, id, 0, u.blocks[0]).status, 200);
    auto missing = commit(u, id);
    EXPECT_EQ(missing["errno"], 31363) << "block 1 never arrived";
    EXPECT_FALSE(service.store().find("u1001", "/up/two.bin"));
}

TEST_F(UploadTest, ResumedUploadAsksOnlyForMissingBlocksAndContinuesAPart) {
    auto u = prepare("/up/resume.bin", random_bytes((8u << 20) + 5, 11));
    std::string id = post("api/precreate", precreate_body(u))["uploadid"];
    ASSERT_EQ(send_block(u, id, 0, u.blocks[0]).status, 200);
    // Half of block 1 arrived before the connection broke.
    const std::string& b1 = u.blocks[1];
    ASSERT_EQ(send_block(u, id, 1, b1.substr(0, 1u << 20)).status, 200);

    auto again = post("api/precreate", precreate_body(u, id));
    EXPECT_EQ(again["uploadid"], id);
    EXPECT_EQ(again["block_list"], nlohmann::json({1, 2}));

    auto parts = post("api/batch/getpartlist", "path=" + kernel_encode(u.path) + "&part_list=[0,1,2]&uploadid=" + id + "&method=post&mode=1");
    ASSERT_EQ(parts["errno"], 0) << parts.dump();
    ASSERT_EQ(parts["part_list"].size(), 2u) << "block 2 has nothing yet";
    EXPECT_EQ(parts["part_list"][1]["part_id"], 1);
    EXPECT_EQ(parts["part_list"][1]["part_size"], 1 << 20);
    std::string etag = parts["part_list"][1]["part_md5"];

    auto wrong = send_block(u, id, 1, b1.substr(1u << 20), "&x-part-offset=1048576&x-part-etag=" + std::string(32, '0'));
    EXPECT_EQ(nlohmann::json::parse(wrong.body)["error_code"], 31366);
    auto rest = send_block(u, id, 1, b1.substr(1u << 20), "&x-part-offset=1048576&x-part-etag=" + etag);
    ASSERT_EQ(rest.status, 200) << rest.body;
    EXPECT_EQ(nlohmann::json::parse(rest.body)["md5"], u.md5s[1]);
    ASSERT_EQ(send_block(u, id, 2, u.blocks[2]).status, 200);
    ASSERT_EQ(commit(u, id)["errno"], 0);
    EXPECT_TRUE(cloud_content(u.path) == u.content);
    EXPECT_EQ(post("api/batch/getpartlist", "path=x&part_list=[0]&uploadid=gone")["errno"], 31208);
}

TEST_F(UploadTest, RapidUploadNeedsTheContentAndAnHonestCheck) {
    auto original = prepare("/orig.bin", random_bytes(10000, 5));
    put(original.path, original.content);
    struct Case {
        const char* name;
        bool check;
        bool honest;
        int return_type;
    } cases[] = {
        {"an honest check creates the file at once", true, true, 2},
        {"a wrong slice falls back to a real upload", true, false, 1},
        {"no check falls back to a real upload", false, true, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto copy = prepare("/copy" + std::to_string(n++) + ".bin", original.content);
        auto j = post("api/precreate", precreate_body(copy, "", c.check, c.honest));
        ASSERT_EQ(j["errno"], 0) << j.dump();
        EXPECT_EQ(j["return_type"], c.return_type);
        EXPECT_EQ(service.store().find("u1001", copy.path).has_value(), c.return_type == 2);
        if (c.return_type == 2) {
            EXPECT_EQ(j["info"]["md5"], emulator::md5_hex(original.content));
            EXPECT_EQ(j["info"]["path"], copy.path);
        }
    }
}

TEST_F(UploadTest, CommitConflictsQuotaAndEmptyFiles) {
    put("/taken.txt", "old");
    auto u = prepare("/taken.txt", "new content");
    std::string id = post("api/precreate", precreate_body(u))["uploadid"];
    ASSERT_EQ(send_block(u, id, 0, u.blocks[0]).status, 200);
    EXPECT_EQ(commit(u, id, "&rtype=0")["errno"], -8);
    auto renamed = commit(u, id, "&rtype=1");
    EXPECT_EQ(renamed["path"], "/taken(1).txt");

    auto empty = prepare("/empty.txt", "");
    auto pre = post("api/precreate", precreate_body(empty));
    EXPECT_TRUE(pre["block_list"].empty());
    auto made = commit(empty, pre["uploadid"]);
    ASSERT_EQ(made["errno"], 0) << made.dump();
    EXPECT_EQ(made["md5"], "d41d8cd98f00b204e9800998ecf8427e");

    admin("POST", "users", {{"uk", "1001"}, {"quota_total", 1000}});
    auto big = prepare("/big.bin", std::string(2000, 'b'));
    EXPECT_EQ(post("api/precreate", precreate_body(big))["errno"], -10);
    EXPECT_EQ(post("api/precreate", "path=" + kernel_encode("/x") + "&size=10&block_list=[]")["errno"], 2)
        << "a block list that does not fit the size";
}

}  // namespace

namespace {

// The file's digest is carried on while blocks arrive in order; any other order, a repeated
// block, a refused block or a raw body must still end in the content's own MD5.
TEST_F(UploadTest, TheContentDigestHoldsWhateverOrderTheBlocksComeIn) {
    struct Step {
        int seq;
        bool raw;       // the bytes as the body, not a multipart form
        bool spoiled;   // one byte changed: refused with 31365
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"in order", {{0, false, false}, {1, false, false}, {2, false, false}}},
        {"raw bodies", {{0, true, false}, {1, true, false}, {2, true, false}}},
        {"last block first", {{2, false, false}, {0, false, false}, {1, false, false}}},
        {"a block sent twice", {{0, false, false}, {0, true, false}, {1, false, false}, {2, false, false}}},
        {"a spoilt block, then the good one", {{0, false, false}, {1, false, true}, {1, false, false}, {2, true, false}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = prepare("/order/f" + std::to_string(n) + ".bin", random_bytes((8u << 20) + 5000, static_cast<unsigned>(40 + n)));
        ++n;
        ASSERT_EQ(u.blocks.size(), 3u);
        std::string id = post("api/precreate", precreate_body(u))["uploadid"];
        for (const auto& s : c.steps) {
            std::string data = u.blocks[static_cast<std::size_t>(s.seq)];
            if (s.spoiled) data[100] ^= 1;
            testkit::FetchResult r;
            if (s.raw) {
                std::int64_t offset = emulator::block_size_for(static_cast<std::int64_t>(u.content.size())) * s.seq;
                r = client.post(url("rest/2.0/zdx/superfile2?method=upload&path=" + kernel_encode(u.path) + "&uploadid=" +
                                    kernel_encode(id) + "&partseq=" + std::to_string(s.seq) + "&partoffset=" + std::to_string(offset)),
                                data, "application/octet-stream");
            } else {
                r = send_block(u, id, s.seq, data);
            }
            EXPECT_EQ(r.status, s.spoiled ? 400 : 200) << r.body;
        }
        auto done = commit(u, id);
        ASSERT_EQ(done["errno"], 0) << done.dump();
        EXPECT_EQ(done["md5"], emulator::md5_hex(u.content));
        EXPECT_TRUE(cloud_content(u.path) == u.content);
    }
}

}  // namespace

namespace {

// A file of many blocks goes up and comes down whole and by range (the 1 GiB run is the bench's).
TEST_F(UploadTest, AFileOfManyBlocksGoesUpAndComesDownWhole) {
    auto u = prepare("/round/trip.bin", random_bytes((96u << 20) + 777, 99));
    ASSERT_EQ(u.blocks.size(), 25u);
    std::string id = post("api/precreate", precreate_body(u))["uploadid"];
    for (std::size_t i = 0; i < u.blocks.size(); ++i) {
        auto r = send_block(u, id, static_cast<int>(i), u.blocks[i]);
        ASSERT_EQ(r.status, 200) << i << ": " << r.body;
    }
    auto done = commit(u, id);
    ASSERT_EQ(done["errno"], 0) << done.dump();
    EXPECT_EQ(done["md5"], emulator::md5_hex(u.content));
    const std::string target = service.root() + "rest/2.0/zdx/file?method=download&path=" + kernel_encode(u.path);
    auto whole = client.get(target);
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == u.content) << "got " << whole.body.size() << " bytes";
    auto tail = client.request("GET", target, "", std::to_string(u.content.size() - 1000) + "-");
    EXPECT_EQ(tail.status, 206);
    EXPECT_TRUE(tail.body == u.content.substr(u.content.size() - 1000));
}

}  // namespace

namespace {

// A block answered by a fault never reached the checks; what arrived of it must not count.
TEST_F(UploadTest, ABlockAnsweredByAFaultIsAskedForAgain) {
    auto u = prepare("/fault/f.bin", random_bytes((4u << 20) + 300, 5));
    std::string id = post("api/precreate", precreate_body(u))["uploadid"];
    ASSERT_EQ(send_block(u, id, 0, u.blocks[0]).status, 200);
    ASSERT_EQ(send_block(u, id, 1, u.blocks[1]).status, 200);
    service.faults().add(emulator::FaultRule::from_json({{"endpoint", "rest/2.0/zdx/superfile2"}, {"status", 503}, {"times", 1}}));
    std::string spoilt = u.blocks[0];
    spoilt[7] ^= 1;
    EXPECT_EQ(send_block(u, id, 0, spoilt).status, 503);
    auto again = post("api/precreate", precreate_body(u, id));
    EXPECT_EQ(again["block_list"], nlohmann::json({0})) << again.dump();
    EXPECT_EQ(commit(u, id)["errno"], 31363) << "not before the block is sent again";
    ASSERT_EQ(send_block(u, id, 0, u.blocks[0]).status, 200);
    auto done = commit(u, id);
    ASSERT_EQ(done["errno"], 0) << done.dump();
    EXPECT_TRUE(cloud_content(u.path) == u.content);
}

}  // namespace

namespace {

// Blocks sent at once on several connections all land, and the file's digest still holds.
TEST_F(UploadTest, BlocksSentAtOnceAllLand) {
    auto u = prepare("/parallel/p.bin", random_bytes((16u << 20) + 99, 123));
    ASSERT_EQ(u.blocks.size(), 5u);
    std::string id = post("api/precreate", precreate_body(u))["uploadid"];
    std::vector<std::thread> senders;
    std::vector<long> statuses(u.blocks.size(), 0);
    const std::string query = common_query();
    for (std::size_t i = 0; i < u.blocks.size(); ++i) {
        senders.emplace_back([&, i] {
            testkit::HttpFetch c;
            c.ca_file = client.ca_file;
            c.cookie = client.cookie;
            std::int64_t offset = emulator::block_size_for(static_cast<std::int64_t>(u.content.size())) * static_cast<std::int64_t>(i);
            statuses[i] = c.post_multipart(service.root() + "rest/2.0/zdx/superfile2?method=upload&path=" + kernel_encode(u.path) +
                                               "&uploadid=" + kernel_encode(id) + "&partseq=" + std::to_string(i) +
                                               "&partoffset=" + std::to_string(offset) + "&" + query,
                                           "file", "blob", u.blocks[i])
                              .status;
        });
    }
    for (auto& t : senders) t.join();
    for (long s : statuses) EXPECT_EQ(s, 200);
    auto done = commit(u, id);
    ASSERT_EQ(done["errno"], 0) << done.dump();
    EXPECT_EQ(done["md5"], emulator::md5_hex(u.content));
    EXPECT_TRUE(cloud_content(u.path) == u.content);
}

}  // namespace
