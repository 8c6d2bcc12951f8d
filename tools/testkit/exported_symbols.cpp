#include "tools/testkit/exported_symbols.h"

#include <cstdio>
#include <memory>

namespace testkit {

std::vector<std::string> exported_symbols(const std::string& library) {
    // The path is quoted for the shell; a test's own build paths hold no quote.
    const std::string command = "nm -D --defined-only -C '" + library + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> names;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // "ADDRESS KIND NAME": the name may hold spaces of its own.
        const auto first = line.find(' ');
        const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second != std::string::npos) names.push_back(line.substr(second + 1));
    }
    return names;
}

std::string qualified_name(const std::string& demangled) {
    std::string name = demangled;
    for (const char* prefix : {"typeinfo name for ", "typeinfo for ", "vtable for ", "guard variable for "}) {
        const std::string p(prefix);
        if (name.compare(0, p.size(), p) == 0) {
            name = name.substr(p.size());
            break;
        }
    }
    // The name ends at the argument list that is not inside a template's brackets.
    int depth = 0;
    std::string out;
    for (char c : name) {
        if (c == '<') ++depth;
        if (c == '>') --depth;
        if (c == '(' && depth == 0) break;
        out.push_back(c);
    }
    for (const std::string tag : {"[abi:cxx11]"}) {
        for (auto at = out.find(tag); at != std::string::npos; at = out.find(tag)) out.erase(at, tag.size());
    }
    return out;
}

}  // namespace testkit
