// A 1000-entry list page (byte delivery) and a 1000-entry diff page read into their result
// trees, each against Boost's property-tree JSON reader reading the same bytes. Rounds
// alternate which side runs first; the medians are compared (above 1: faster than the peer).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "quayforge/filelist/filelist_processor/file_diff_processor.h"
#include "quayforge/filelist/filelist_processor/file_list_processor.h"

namespace {

using boost::property_tree::ptree;

std::string entry(int i, bool diff) {
    char text[640];
    std::snprintf(text, sizeof text,
                  "{\"fs_id\":%lld,\"path\":\"/photos/2024/holiday/IMG_%05d.jpg\",\"server_filename\":\"IMG_%05d.jpg\","
                  "\"size\":%d,\"isdir\":0,\"category\":3,\"server_ctime\":1700000%03d,\"server_mtime\":1700001%03d,"
                  "\"local_ctime\":1690000%03d,\"local_mtime\":1690001%03d,\"revision\":%d,"
                  "\"md5\":\"5d41402abc4b2a76b9719d911017c5%02d\",\"extent_int8\":%d%s}",
                  300000000000000LL + i, i, i, 100000 + i * 37, i, i, i, i, 4000 + i, i % 100, i % 32,
                  diff ? (i % 7 == 0 ? ",\"isdelete\":1" : ",\"isdelete\":0") : "");
    return text;
}

std::string page(bool diff) {
    std::string body = diff ? "{\"errno\":0,\"request_id\":1,\"entries\":[" : "{\"errno\":0,\"guid\":0,\"list\":[";
    for (int i = 0; i < 1000; ++i) body += (i ? "," : "") + entry(i, diff);
    body += diff ? "],\"has_more\":true,\"reset\":false,\"cursor\":\"c.123456\"}" : "]}";
    return body;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median milliseconds per run of each side over alternating rounds.
std::pair<double, double> compare(const std::function<void()>& ours, const std::function<void()>& peer) {
    constexpr int kRounds = 15;
    constexpr int kRuns = 40;
    for (int i = 0; i < 10; ++i) {
        ours();
        peer();
    }
    std::vector<double> our_times;
    std::vector<double> peer_times;
    auto time = [&](const std::function<void()>& job) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRuns; ++i) job();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kRuns;
    };
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            our_times.push_back(time(ours));
            peer_times.push_back(time(peer));
        } else {
            peer_times.push_back(time(peer));
            our_times.push_back(time(ours));
        }
    }
    return {median(our_times), median(peer_times)};
}

void peer_read(const std::string& bytes) {
    ptree tree;
    std::istringstream in(bytes);
    boost::property_tree::read_json(in, tree);
    if (tree.empty()) std::abort();
}

void report(const char* name, std::pair<double, double> times) {
    std::printf("%-28s ours %.3f ms  boost read_json %.3f ms  ratio %.2fx\n", name, times.first, times.second,
                times.second / times.first);
}

}  // namespace

int main() {
    const std::string list_bytes = page(false);
    const std::string diff_bytes = page(true);
    std::size_t records = 0;
    auto count = [&](long long, int error, const ptree& tree) -> BrowserCode {
        if (error != 0) std::abort();
        const auto list = tree.get_child_optional("filelist");
        records = list ? list->size() : tree.get_child("filediff").size();
        return 0;
    };
    auto list_run = [&] {
        auto p = boost::make_shared<filelist::FileListProcessor>(1, count);
        p->set_parent_path("/photos/2024/holiday");
        p->set_count(1000);
        int error = -1;
        p->process_request_complete_memory(-1, HTTP_TASK_RESULT_SUCCESS, 200, 0, 0,
                                           reinterpret_cast<const unsigned char*>(list_bytes.data()),
                                           list_bytes.size(), &error);
        if (error != 0 || records != 1000) std::abort();
    };
    auto diff_run = [&] {
        auto p = boost::make_shared<filelist::FileDiffProcessor>(1, count);
        p->set_cursor("c.1");
        p->set_diff_type(3);
        int error = -1;
        p->process_request_complete(-1, HTTP_TASK_RESULT_SUCCESS, 200, 0, 0, diff_bytes, &error);
        if (error != 0 || records != 1000) std::abort();
    };
    std::printf("list page %zu bytes, diff page %zu bytes, 1000 entries each\n", list_bytes.size(), diff_bytes.size());
    report("list page (memory path)", compare(list_run, [&] { peer_read(list_bytes); }));
    report("diff page", compare(diff_run, [&] { peer_read(diff_bytes); }));
    return 0;
}
