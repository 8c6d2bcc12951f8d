#pragma once

#include <cstdint>
#include <string>

namespace tessik {

// The library's own log file: one scrambled line per write, no levels, no rotation.
// Every thread of the library writes here; lines are written with one call each.
int32_t init_log(const std::string& folder, const std::string& file_name);
void write_log(const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void write_log_line(std::string line);
// Moves queued engine messages into the log.
void before_log();
void flush_log();
void close_log();
std::string log_dir();

// Engine messages wait here until the next before_log.
void queue_engine_message(std::string text);
// Scrambling byte; the shipped configuration may replace it before the log opens.
void set_log_key(unsigned char key);
unsigned char log_key();

// Last path component after "/", else after "\\", else the whole text.
const char* source_name(const char* path);
// Low 32 bits of the hash of the calling thread's id.
uint32_t thread_tag();
// Builds a full line (timestamp, tag, source, message), cut at 1023 bytes.
std::string format_line(const char* source, int line, const std::string& message);

}  // namespace tessik

#define TLOG(...) ::tessik::write_log(__FILE__, __LINE__, __VA_ARGS__)
