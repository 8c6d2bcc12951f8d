#pragma once

#include <string>
#include <vector>

namespace testkit {

// The symbols a shared library defines for others, demangled, as binutils' nm lists them
// ("nm -D --defined-only -C"), names only. Empty when nm cannot read the file or is missing,
// which a test treats as a failure.
std::vector<std::string> exported_symbols(const std::string& library);

// "Class::member" of a demangled C++ name: arguments, ABI tags and the "typeinfo for",
// "vtable for" and "guard variable for" prefixes dropped ("util::A::f(int) const" gives
// "util::A::f"; "vtable for util::A" gives "util::A").
std::string qualified_name(const std::string& demangled);

}  // namespace testkit
