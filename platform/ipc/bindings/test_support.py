"""Test support for generated bindings: deterministic sample values of every record and
argument list, an echoing implementation of every interface, and a table per interface that
lets a test call each method with sample arguments and know what must come back."""


def sample_lines(t, target, seed, idx, module, depth=0):
    if t.kind == 'scalar':
        if t.text == 'bool':
            return ['%s = (ts::sample_bits(%s, %d) & 1u) != 0;' % (target, seed, idx)]
        if t.text in ('float', 'double'):
            return ['%s = static_cast<%s>(static_cast<int32_t>(ts::sample_bits(%s, %d) %% 200001u) - 100000) / 8;' %
                    (target, t.cpp(), seed, idx)]
        return ['%s = static_cast<%s>(ts::sample_bits(%s, %d));' % (target, t.cpp(), seed, idx)]
    if t.kind == 'enum':
        return ['%s = static_cast<%s>(ts::pick(k%s_Samples, %s, %d));' % (target, t.text, t.text, seed, idx)]
    if t.kind == 'string':
        return ['%s = ts::sample_text(%s, %d);' % (target, seed, idx)]
    if t.kind == 'struct':
        return ['FillSample(&%s, %s * 17u + %du);' % (target, seed, idx + 1)]
    if t.kind == 'remote':
        return []
    if t.kind == 'array':
        i = 'i%d' % depth
        lines = ['%s.resize(ts::sample_bits(%s, %d) %% 4u);' % (target, seed, idx),
                 'for (size_t %s = 0; %s < %s.size(); ++%s) {' % (i, i, target, i)]
        element_target = '%s[%s]' % (target, i)
        if t.element.text == 'bool':
            lines.append('    %s = (ts::sample_bits(%s + static_cast<uint32_t>(%s), %d) & 1u) != 0;' % (element_target, seed, i, idx))
        else:
            tmp = 'e%d' % depth
            lines.append('    %s %s{};' % (t.element.cpp(), tmp))
            for l in sample_lines(t.element, tmp, '(%s * 31u + static_cast<uint32_t>(%s) + 1u)' % (seed, i), idx, module, depth + 1):
                lines.append('    ' + l)
            lines.append('    %s = std::move(%s);' % (element_target, tmp))
        lines.append('}')
        return lines


def generate(module, base):
    ns = module.namespace
    h = []
    h.append('// Generated from %s.mojom by generate_bindings.py. Do not edit.\n#pragma once\n\n' % base)
    h.append('#include <cstdint>\n#include <functional>\n#include <vector>\n\n'
             '#include "platform/ipc/encoder.h"\n#include "platform/ipc/message_pipe.h"\n'
             '#include "pluginsystem/solution/mojom/%s_mojom.h"\n\n' % base)
    h.append('namespace %s::test_support {\n\n' % ns)
    for s in module.all_structs:
        q = ('internal::' if s.internal else '') + s.name
        h.append('void FillSample(%s* v, uint32_t seed);\n' % q)
    for s_ in module.all_structs:
        if s_.has_handles():
            continue
        q = ('internal::' if s_.internal else '') + s_.name
        h.append('// The record encoded on its own, as the body of a message named name.\n'
                 'ipc::Message encode_record(const %s& record, uint32_t name);\n' % q)
    h.append('''
#ifndef CUMBREL_MOJOM_TEST_SUPPORT_COMMON
#define CUMBREL_MOJOM_TEST_SUPPORT_COMMON
// The seed of the reply that the echo sends for the arguments in params.
inline uint32_t reply_seed(const ipc::Message& params) {
    uint32_t hash = 2166136261u;
    for (uint8_t b : params.bytes) hash = (hash ^ b) * 16777619u;
    return hash;
}

// One method: call it with the arguments of a seed, and know what the echo reports and answers.
struct MethodSample {
    uint32_t ordinal;
    const char* name;
    uint32_t message_name;
    bool has_reply;
    bool passes_remote;
    ipc::Message (*expected_params)(uint32_t seed);
    ipc::Message (*expected_reply)(uint32_t seed);
    // Calls the method on target (an interface pointer) with the seed's arguments; a reply
    // arrives encoded at on_reply. A remote argument's other end is stored in passed.
    void (*invoke)(void* target, uint32_t seed, std::function<void(ipc::Message)> on_reply,
                   ipc::MessagePipe* passed);
};
#endif

''')
    for i in module.interfaces:
        h.append('// Reports the arguments of every call, answers with the sample reply of their seed and\n'
                 '// hands the pipe of a remote argument on.\n')
        h.append('class %sEcho : public %s {\npublic:\n' % (i.name, i.name))
        h.append('    using Report = std::function<void(uint32_t ordinal, ipc::Message params)>;\n'
                 '    using PipeHandoff = std::function<void(uint32_t ordinal, ipc::MessagePipe pipe)>;\n')
        h.append('    explicit %sEcho(Report report, PipeHandoff handoff = nullptr)\n'
                 '        : _report(std::move(report)), _handoff(std::move(handoff)) {}\n' % i.name)
        for m in i.methods:
            h.append('    void %s(%s) override;\n' % (m.name, method_args(m)))
        h.append('\nprivate:\n    Report _report;\n    PipeHandoff _handoff;\n};\n\n')
        h.append('const std::vector<MethodSample>& %s_samples();\n\n' % i.name)
    h.append('}  // namespace %s::test_support\n' % ns)

    c = []
    c.append('// Generated from %s.mojom by generate_bindings.py. Do not edit.\n' % base)
    c.append('#include "pluginsystem/solution/mojom/%s_mojom_test_support.h"\n\n#include <string>\n#include <utility>\n\n' % base)
    c.append('namespace %s::test_support {\n\nnamespace ts {\nnamespace {\n' % ns)
    c.append('''
uint64_t sample_bits(uint32_t seed, int index) {
    uint64_t z = (uint64_t{seed} << 8) + static_cast<uint64_t>(index) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::string sample_text(uint32_t seed, int index) {
    static const char* const kPieces[] = {"", "a", "/tmp/x y", "{\\"k\\":1}", "\\xC3\\xA9t\\xC3\\xA9", "\\xE4\\xB8\\xAD"};
    const uint64_t bits = sample_bits(seed, index);
    std::string text;
    for (uint64_t n = bits % 4; n > 0; --n) text += kPieces[(bits >> (8 * n)) % 6];
    if (bits % 4 != 0) text += std::to_string(seed) + "." + std::to_string(index);
    return text;
}

template <size_t N>
int32_t pick(const int32_t (&values)[N], uint32_t seed, int index) {
    return values[sample_bits(seed, index) % N];
}

}  // namespace
}  // namespace ts

''')
    for e in module.enum_order:
        values, valid = module.enums[e]
        c.append('static const int32_t k%s_Samples[] = {%s};\n' % (e, ', '.join(str(v) for v in valid)))
    c.append('\n')
    for s in module.all_structs:
        if s.has_handles():
            continue
        q = ('internal::' if s.internal else '') + s.name
        c.append('ipc::Message encode_record(const %s& record, uint32_t name) {\n'
                 '    ipc::Encoder e(name, 0, 0);\n    internal::Encode(e, ipc::Encoder::npos, record);\n'
                 '    return e.finish();\n}\n\n' % q)
    for s in module.all_structs:
        q = ('internal::' if s.internal else '') + s.name
        c.append('void FillSample(%s* v, uint32_t seed) {\n' % q)
        body = []
        for idx, f in enumerate(s.fields):
            body += sample_lines(f.type, 'v->' + f.name, 'seed', idx, module)
        if not body:
            body = ['(void)v;', '(void)seed;']
        elif all(f.type.kind == 'remote' for f in s.fields):
            body = ['(void)v;', '(void)seed;']
        c.append(''.join('    ' + l + '\n' for l in body) + '}\n\n')
    for i in module.interfaces:
        for m in i.methods:
            remote = m.params.has_handles()
            c.append('void %sEcho::%s(%s) {\n' % (i.name, m.name, method_args(m)))
            if remote:
                f = [f for f in m.params.fields if f.type.kind == 'remote'][0]
                c.append('    if (_handoff) _handoff(%d, %s.take_pipe());\n' % (m.ordinal, f.name))
                c.append('    _report(%d, ipc::Message());\n}\n\n' % m.ordinal)
                continue
            c.append('    internal::%s p;\n' % m.params.name)
            for f in m.params.fields:
                c.append('    p.%s = %s;\n' % (f.name, f.name))
            c.append('    ipc::Message params = encode_record(p, k%s_Name);\n' % m.name)
            if m.reply:
                c.append('    internal::%s r;\n    FillSample(&r, reply_seed(params));\n' % m.reply.name)
            c.append('    _report(%d, std::move(params));\n' % m.ordinal)
            if m.reply:
                c.append('    callback(%s);\n' % ', '.join('r.%s' % f.name for f in m.reply.fields))
            c.append('}\n\n')
        c.append('const std::vector<MethodSample>& %s_samples() {\n    static const std::vector<MethodSample> samples = {\n' % i.name)
        for m in i.methods:
            remote = m.params.has_handles()
            exp_params = ('[](uint32_t seed) {\n             internal::%s p;\n             FillSample(&p, seed);\n'
                          '             return encode_record(p, %s::k%s_Name);\n         }' % (m.params.name, i.name, m.name))
            if remote:
                exp_params = '[](uint32_t) { return ipc::Message(); }'
            exp_reply = 'nullptr'
            if m.reply:
                exp_reply = ('[](uint32_t seed) {\n             internal::%s r;\n             FillSample(&r, seed);\n'
                             '             return encode_record(r, %s::k%s_Name);\n         }' % (m.reply.name, i.name, m.name))
            call_args = []
            pre = ['internal::%s p;' % m.params.name, 'FillSample(&p, seed);']
            for f in m.params.fields:
                if f.type.kind == 'remote':
                    pre.append('auto ends = ipc::make_interface_pipe<%s>();' % f.type.interface)
                    pre.append('if (passed) *passed = ends.second.take_pipe();')
                    call_args.append('std::move(ends.first)')
                else:
                    call_args.append('p.%s' % f.name)
            if m.reply:
                lam = ', '.join('const %s& %s' % (f.type.cpp(), f.name) for f in m.reply.fields)
                assign = ' '.join('r.%s = %s;' % (f.name, f.name) for f in m.reply.fields)
                call_args.append('[on_reply](%s) {\n                 internal::%s r;\n                 %s\n'
                                 '                 if (on_reply) on_reply(encode_record(r, %s::k%s_Name));\n             }' %
                                 (lam, m.reply.name, assign, i.name, m.name))
            else:
                pre.append('(void)on_reply;')
            if not remote:
                pre.append('(void)passed;')
            invoke = ('[](void* target, uint32_t seed, std::function<void(ipc::Message)> on_reply, ipc::MessagePipe* passed) {\n' +
                      ''.join('             %s\n' % l for l in pre) +
                      '             static_cast<%s*>(target)->%s(%s);\n         }' % (i.name, m.name, ', '.join(call_args)))
            c.append('        {%d, "%s", 0x%08X, %s, %s,\n         %s,\n         %s,\n         %s},\n' % (
                m.ordinal, m.name, m.message_name, 'true' if m.reply else 'false', 'true' if remote else 'false',
                exp_params, exp_reply, invoke))
        c.append('    };\n    return samples;\n}\n\n')
    c.append('}  // namespace %s::test_support\n' % ns)
    return {'%s_mojom_test_support.h' % base: ''.join(h), '%s_mojom_test_support.cpp' % base: ''.join(c)}


def method_args(m):
    args = ['%s %s' % (f.type.param(), f.name) for f in m.params.fields]
    if m.reply:
        args.append('%sCallback callback' % m.name)
    return ', '.join(args)
