// Encryptions of a 1 KiB cookie text per second through halvard_encrypt_cookie (key
// copy, AES-128-CBC, ticket, base64, allocation) against OpenSSL's AES-128-CBC alone on
// the same text: one cipher context per text, as the library makes it. Without arguments the
// two run interleaved in random order, five times each, and the medians are compared.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "halvard/halvard.h"

namespace {

const std::string kCookie = [] {
    std::string text;
    while (text.size() < 1024) text += "TMUSS=aGVsbG8gd29ybGQ; STOKEN=0123456789abcdef; SBOXTKN=";
    text.resize(1024);
    return text;
}();

void BM_HalvardEncryptCookie1KiB(benchmark::State& state) {
    for (auto _ : state) {
        char* text = halvard_encrypt_cookie(kCookie.c_str());
        benchmark::DoNotOptimize(text);
        if (text == nullptr) {
            // A failed encryption returns at once: timing it would flatter the library.
            state.SkipWithError("halvard_encrypt_cookie returned nothing");
            break;
        }
        halvard_free(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HalvardEncryptCookie1KiB);

void BM_OpenSslAes128Cbc1KiB(benchmark::State& state) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char iv[16] = {};
    unsigned char out[1024 + 16];
    for (auto _ : state) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        int tail = 0;
        EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv);
        EVP_EncryptUpdate(ctx, out, &len, reinterpret_cast<const unsigned char*>(kCookie.data()),
                          static_cast<int>(kCookie.size()));
        EVP_EncryptFinal_ex(ctx, out + len, &tail);
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out);
    }
    EVP_CIPHER_free(cipher);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSslAes128Cbc1KiB);

// Keeps each run's rate so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failed = true;
                continue;
            }
            // A plain run, or the median when repetitions are asked for.
            const auto it = run.counters.find("items_per_second");
            if (it == run.counters.end()) continue;
            if (run.aggregate_name.empty() || run.aggregate_name == "median") {
                rates[run.run_name.function_name] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
    bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    // The library must answer before anything is timed.
    char* probe = halvard_encrypt_cookie(kCookie.c_str());
    if (probe == nullptr) {
        std::fprintf(stderr, "halvard_encrypt_cookie returned nothing: is halvard.json beside the library?\n");
        return 1;
    }
    halvard_free(probe);
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    if (argc == 1) {
        args.push_back(repetitions.data());
        args.push_back(interleave.data());
        args.push_back(aggregates.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.rates["BM_HalvardEncryptCookie1KiB"];
    const double peer = reporter.rates["BM_OpenSslAes128Cbc1KiB"];
    if (reporter.failed || ours <= 0 || peer <= 0) {
        std::fprintf(stderr, "a benchmark failed: no ratio\n");
        return 1;
    }
    std::printf("halvard_encrypt_cookie / OpenSSL AES-128-CBC alone, 1 KiB: %.2f (target >= 0.70)\n", ours / peer);
    return 0;
}
