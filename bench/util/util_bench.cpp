// Digest and base64 throughput against OpenSSL on the same buffers, with the ratio printed
// at the end (ours / OpenSSL in throughput: above 1 is faster than the peer).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/md5.h>

#include "base/util/base64.h"
#include "base/util/digest.h"

namespace {

constexpr size_t kMd5Bytes = 64u << 20;
constexpr size_t kBase64Bytes = 16u << 20;

const std::string& random_buffer(size_t size) {
    static std::map<size_t, std::string> buffers;
    auto& buffer = buffers[size];
    if (buffer.empty()) {
        std::mt19937_64 gen(42);
        buffer.resize(size);
        for (size_t i = 0; i + 8 <= size; i += 8) {
            const uint64_t v = gen();
            std::memcpy(&buffer[i], &v, 8);
        }
    }
    return buffer;
}

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

void BM_Md5_Ours(benchmark::State& state) {
    const std::string& data = random_buffer(kMd5Bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(base::util::md5(data));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Md5_OpenSSL(benchmark::State& state) {
    const std::string& data = random_buffer(kMd5Bytes);
    unsigned char digest[MD5_DIGEST_LENGTH];
    for (auto _ : state) {
        MD5(bytes(data), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Base64Encode_Ours(benchmark::State& state) {
    const std::string& data = random_buffer(kBase64Bytes);
    for (auto _ : state) {
        std::unique_ptr<char[]> text(base::util::base64_encode_no_cr(bytes(data), static_cast<int>(data.size())));
        benchmark::DoNotOptimize(text.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Base64Encode_OpenSSL(benchmark::State& state) {
    const std::string& data = random_buffer(kBase64Bytes);
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> text(new unsigned char[(data.size() + 2) / 3 * 4 + 1]);
        EVP_EncodeBlock(text.get(), bytes(data), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(text.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Base64EncodeWrapped_Ours(benchmark::State& state) {
    const std::string& data = random_buffer(kBase64Bytes);
    for (auto _ : state) {
        std::unique_ptr<char[]> text(base::util::base64_encode(bytes(data), static_cast<int>(data.size())));
        benchmark::DoNotOptimize(text.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

const std::string& encoded_buffer() {
    static const std::string text = [] {
        const std::string& data = random_buffer(kBase64Bytes);
        std::unique_ptr<char[]> t(base::util::base64_encode_no_cr(bytes(data), static_cast<int>(data.size())));
        return std::string(t.get());
    }();
    return text;
}

void BM_Base64Decode_Ours(benchmark::State& state) {
    const std::string& text = encoded_buffer();
    for (auto _ : state) {
        int len = 0;
        std::unique_ptr<unsigned char[]> out(base::util::base64_decode(text.data(), static_cast<int>(text.size()), &len));
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBase64Bytes));
}

void BM_Base64Decode_OpenSSL(benchmark::State& state) {
    const std::string& text = encoded_buffer();
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> out(new unsigned char[text.size() / 4 * 3 + 1]);
        EVP_DecodeBlock(out.get(), bytes(text), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBase64Bytes));
}

BENCHMARK(BM_Md5_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64EncodeWrapped_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_OpenSSL)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With --benchmark_repetitions the median stands for the benchmark.
        for (const auto& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && !medians.count(name)) {
                seconds[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                seconds[name] = run.GetAdjustedRealTime();
                medians.insert(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::set<std::string> medians;
};

void print_ratio(const RatioReporter& r, const char* label, const char* ours, const char* peer) {
    const auto a = r.seconds.find(ours);
    const auto b = r.seconds.find(peer);
    if (a == r.seconds.end() || b == r.seconds.end() || a->second <= 0) return;
    std::printf("%-44s %.3f (throughput of ours / OpenSSL)\n", label, b->second / a->second);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Made and touched before any timing, so neither side pays for first use.
    random_buffer(kMd5Bytes);
    random_buffer(kBase64Bytes);
    encoded_buffer();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    print_ratio(reporter, "MD5 of 64 MiB", "BM_Md5_Ours", "BM_Md5_OpenSSL");
    print_ratio(reporter, "base64 encode of 16 MiB (one line)", "BM_Base64Encode_Ours", "BM_Base64Encode_OpenSSL");
    print_ratio(reporter, "base64 encode of 16 MiB (72/71 lines)", "BM_Base64EncodeWrapped_Ours", "BM_Base64Encode_OpenSSL");
    print_ratio(reporter, "base64 decode of 16 MiB", "BM_Base64Decode_Ours", "BM_Base64Decode_OpenSSL");
    benchmark::Shutdown();
    return 0;
}
