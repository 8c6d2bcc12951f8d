#include "tests/base_util/openssl_peer.h"

#include <gtest/gtest.h>

#include "tools/testkit/child_process.h"

namespace base_util_test {

std::string run_openssl(const testkit::Sandbox& box, std::vector<std::string> args, const std::string& input) {
    const std::string program = testkit::find_program("openssl");
    EXPECT_FALSE(program.empty()) << "openssl command line missing";
    const std::string in = box.write("peer.in", input);
    const std::string out = box.file("peer.out");
    args.insert(args.begin(), program);
    // dgst reads its input from a file named last; the others take -in.
    if (args[1] == "dgst") {
        args.insert(args.end(), {"-out", out, in});
    } else {
        args.insert(args.end(), {"-in", in, "-out", out});
    }
    testkit::ChildProcess child(args, box.file("peer.log"));
    EXPECT_EQ(child.wait_exit(), 0) << testkit::read_file(box.file("peer.log"));
    return testkit::read_file(out);
}

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

}  // namespace base_util_test
