#pragma once

#include <cstdint>
#include <string>

namespace base {
namespace platform {

// Machine facts read from /proc, /sys and /etc below this root ("" is the real system);
// tests lay a fake tree out and point here.
void set_system_facts_root(const std::string& root);
// An absolute system path below that root.
std::string system_facts_path(const std::string& path);

// The DMI product UUID in upper case, else the machine id written as 8-4-4-4-12 upper-case
// hex; empty when neither is readable.
std::string get_hardware_uuid();
// The machine model (DMI product name), empty when unknown.
std::string get_manufacturer();
// The processor's brand text from cpuinfo, empty when unknown.
std::string get_cpu_type();
// "major.minor.patch" of the distribution's version (os-release), else of the kernel release.
std::string get_system_version();
// True for a system version below 10.13.
bool is_system_low_version();
// There is no storefront here: the outputs stay as they were.
void refresh_storefront_data_async();
void get_apple_info(std::string& country, std::string& identifier);
// Start of this process in milliseconds since the epoch; 0 when unknown.
std::int64_t get_current_process_start_timems();
// 0..100; 100 without a battery or with unusable figures.
int get_battery_percentage();
// Total and free (free + inactive) memory in bytes; false when unknown.
bool get_system_memory_info(std::uint64_t& total, std::uint64_t& free);
// Busy share of the processors since the previous call in percent; 0 on the first call.
int get_cpu_usage();
// Login name of the current user, empty when none.
std::string get_user_name();

}  // namespace platform
}  // namespace base
