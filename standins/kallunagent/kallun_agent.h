#pragma once

// The telemetry agent's flat interface, shared by the agent (libkallunagent.so) and the
// kernel code that binds it by symbol name (library id 1002).
//
// Where the agent writes: the file named by the environment variable KALLUN_AGENT_LOG_FILE;
// without it, the path on the line "log_file=PATH" of the file "kallunagent.conf" beside
// the agent library; without either, nothing is written and calls still answer 0.
//
// One record per line, fields separated by tabs; tab, line feed, carriage return and
// backslash inside a field are written as \t, \n, \r and \\:
//   log   <seconds since 1970> <level> <category> <log id> <text>    from kallun_agent_log
//   stat  <seconds since 1970> <level> <category> <log id> <text>    same, category holds "user_statistic"
//   report <from> <to> <lines in range>                              from kallun_agent_instant_report
//   setopt <option> <value>                                           from kallun_agent_logdev_setopt, null device
//   devopt <device id> <option> <value>                               same, on a built-in device; the value of
//                                                                     option 20010 (a function) is written "callback"
//   init  <configuration text>                                        from kallun_agent_global_init
//   cleanup                                                           from kallun_agent_global_cleanup
// A null text field is written empty.
//
// The instant report counts the recorded log and stat lines whose time lies in [from, to]
// and answers through the callback on a thread of the agent's own, as an upload would:
// curl code 0, server code 0, HTTP code 200 and the response {"errno":0,"lines":N}. The
// environment variable KALLUN_AGENT_REPORT_HTTP_CODE replaces the HTTP code (and the
// server code becomes 1), so callers' failure paths can be driven.

#include <cstdint>

#define KALLUN_AGENT_LOG_FILE_ENV "KALLUN_AGENT_LOG_FILE"
#define KALLUN_AGENT_REPORT_HTTP_CODE_ENV "KALLUN_AGENT_REPORT_HTTP_CODE"
#define KALLUN_AGENT_CONFIG_FILE "kallunagent.conf"

#define KALLUN_AGENT_LOG_SYMBOL "kallun_agent_log"
#define KALLUN_AGENT_RANDOM_LOGID_SYMBOL "kallun_agent_random_logid"
#define KALLUN_AGENT_INSTANT_REPORT_SYMBOL "kallun_agent_instant_report"
#define KALLUN_AGENT_LOGDEV_SETOPT_SYMBOL "kallun_agent_logdev_setopt"
#define KALLUN_AGENT_GLOBAL_INIT_SYMBOL "kallun_agent_global_init"
#define KALLUN_AGENT_GLOBAL_CLEANUP_SYMBOL "kallun_agent_global_cleanup"
#define KALLUN_AGENT_GET_BUILDIN_LOGDEV_SYMBOL "kallun_agent_get_buildin_logdev"

// The option of built-in device 0 whose value is the address of a log callback.
#define KALLUN_AGENT_OPTION_LOG_CALLBACK 20010

extern "C" {

typedef int (*KallunReportCallback)(int curl_code, int server_code, int http_code, const char* response);

typedef int (*KallunAgentLogFunction)(int level, const char* category, const char* text, const char* log_id);
typedef long long (*KallunAgentRandomLogidFunction)(void);
typedef int (*KallunAgentInstantReportFunction)(std::uint64_t from, std::uint64_t to, KallunReportCallback callback);
typedef int (*KallunAgentLogdevSetoptFunction)(void* device, int option, const char* value);
typedef int (*KallunAgentGlobalInitFunction)(const char* config, void* reserved1, int reserved2, void* reserved3,
                                             int reserved4);
typedef int (*KallunAgentGlobalCleanupFunction)(void);
typedef void* (*KallunAgentGetBuildinLogdevFunction)(int device_id);
// The log callback handed over as option 20010: context, level and three texts.
typedef int (*KallunAgentLogCallback)(void* context, int level, const char* category, const char* text,
                                      const char* extra);

// Records one line; 0 when recorded (or when no file is configured), 1 when the file
// cannot be written.
int kallun_agent_log(int level, const char* category, const char* text, const char* log_id);
// A fresh positive random id for one log line.
long long kallun_agent_random_logid(void);
// Starts an upload of the lines of [from, to]; 0 when accepted (the callback follows on
// the agent's thread), 7 for a null callback or from > to.
int kallun_agent_instant_report(std::uint64_t from, std::uint64_t to, KallunReportCallback callback);
// Records an option of a log device (null: the agent's own options); the text is copied.
// 0, or 1 when the file cannot be written.
int kallun_agent_logdev_setopt(void* device, int option, const char* value);
// Starts the agent with its JSON configuration (the other arguments are reserved); 0.
int kallun_agent_global_init(const char* config, void* reserved1, int reserved2, void* reserved3, int reserved4);
// Ends the agent: built-in devices are gone until the next start; 0.
int kallun_agent_global_cleanup(void);
// Built-in log device 0 to 3 of a started agent, null otherwise.
void* kallun_agent_get_buildin_logdev(int device_id);

}
