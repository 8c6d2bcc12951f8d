#pragma once

// The engine's parameter interface as the kernel binds it by name.
#define KERNEL_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

// Where set_param calls are recorded: one line per call, "<id> <byte count>:<value>".
#define KERNEL_STANDIN_RECORD_ENV "TOLMERA_KERNEL_RECORD"
// The engine version (parameter 10); unset gives the built-in one, "-" no version at all.
#define KERNEL_STANDIN_VERSION_ENV "TOLMERA_KERNEL_VERSION"

KERNEL_STANDIN_EXPORT void set_param(int id, const char* value);
// 0 and the value's length without terminator; -1 when the engine holds no value.
KERNEL_STANDIN_EXPORT int get_param_length(int id, int* length);
// Copies at most `length` bytes of the value; 0, or -1 without a value or a bad buffer.
KERNEL_STANDIN_EXPORT int get_param_sync(int id, int length, char* buffer);
