#pragma once

// What the engine's HTTP tests share: the CA bundle the engine's HTTP engine trusts and the
// host's setting functions over one map.

#include <string>

namespace merrow_http_test {

// Adds a CA to the bundle the HTTP engine trusts. Tests of one program run in parallel, each
// with its own emulator CA: the bundle only grows, under a lock.
void trust_ca(const std::string& ca_file);

// The host's setting functions, answering from one map keyed "a:section/key" (application)
// or "p:section/key" (personal); any thread. Writes are accepted and dropped.
void set_host_setting(const std::string& key, const std::string& value);
void clear_host_settings();
bool get_host_setting(bool personal, std::string section, std::string key, std::string& value);
bool put_host_setting(bool personal, std::string section, std::string key, std::string value);
bool commit_host_settings(bool personal);

}  // namespace merrow_http_test
