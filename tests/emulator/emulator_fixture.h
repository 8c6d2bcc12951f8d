#pragma once

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tools/emulator/service_emulator.h"
#include "tools/testkit/http_fetch.h"

// A started emulator and a client signed in as account 1001, speaking as the kernel does:
// service root, common query with its signature, TMUSS/STOKEN cookies.
class EmulatorTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Common query as the kernel builds it; signed unless told otherwise.
    std::string common_query(bool sign = true, std::int64_t time_shift = 0) const;
    // root + path_and_query + "&" + common query (or "?" when the path has no query).
    std::string url(const std::string& path_and_query, bool sign = true) const;
    // POST a form body; answers the parsed JSON (null when the body is not JSON).
    nlohmann::json post(const std::string& path_and_query, const std::string& body, long* status = nullptr);
    nlohmann::json get(const std::string& path_and_query, long* status = nullptr);
    // Admin call; throws when the admin interface refuses.
    nlohmann::json admin(const std::string& method, const std::string& path, const nlohmann::json& body = {});
    // Puts a file into account 1001's personal space.
    void put(const std::string& path, const std::string& content);
    void mkdir(const std::string& path);

    emulator::ServiceEmulator service;
    testkit::HttpFetch client;
    std::string uk = "1001";
    std::string tmuss;
    std::string sign_key;  // deciphered from the login text, as the kernel does
    std::string devuid = "dev id/1";
};

// Percent-encodes like the kernel: letters and digits kept, every other byte as %xx (lower case).
std::string kernel_encode(const std::string& text);
