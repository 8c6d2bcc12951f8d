#!/usr/bin/env python3
"""Generates the C++ bindings of one interface description (.mojom) for the ipc layer.

The description gives enums, records and interfaces. Every record field and method argument
carries the byte offset (and bit, for a bool) it must have on the wire, and every record its
encoded size: the generator packs the fields itself and stops the build when its packing and
the description disagree.
"""
import argparse
import os
import re
import sys

SCALARS = {
    # name: (c++ type, size, alignment, ipc kind)
    'bool': ('bool', 1, 1, 'kBool'),
    'uint8': ('uint8_t', 1, 1, 'kUint8'),
    'int32': ('int32_t', 4, 4, 'kInt32'),
    'int64': ('int64_t', 8, 8, 'kInt64'),
    'uint64': ('uint64_t', 8, 8, 'kUint64'),
    'float': ('float', 4, 4, 'kFloat'),
    'double': ('double', 8, 8, 'kDouble'),
}


class Type:
    def __init__(self, text, module):
        self.text = text
        self.module = module
        m = re.fullmatch(r'array<(.+)>', text)
        p = re.fullmatch(r'pending_remote<(\w+)>', text)
        if m:
            self.kind = 'array'
            self.element = Type(m.group(1), module)
        elif p:
            self.kind = 'remote'
            self.interface = p.group(1)
        elif text in SCALARS:
            self.kind = 'scalar'
        elif text == 'string':
            self.kind = 'string'
        else:
            self.kind = 'named'

    def resolve(self):
        if self.kind == 'named':
            if self.text in self.module.enums:
                self.kind = 'enum'
            elif self.text in self.module.structs:
                self.kind = 'struct'
            else:
                sys.exit('unknown type %s' % self.text)
        if self.kind == 'array':
            self.element.resolve()

    def size_align(self):
        if self.kind == 'scalar':
            return SCALARS[self.text][1], SCALARS[self.text][2]
        if self.kind == 'enum':
            return 4, 4
        if self.kind == 'remote':
            return 8, 4
        return 8, 8  # pointers

    def cpp(self):
        if self.kind == 'scalar':
            return SCALARS[self.text][0]
        if self.kind == 'string':
            return 'std::string'
        if self.kind in ('enum', 'struct'):
            return self.text
        if self.kind == 'array':
            return 'std::vector<%s>' % self.element.cpp()
        if self.kind == 'remote':
            return 'ipc::PendingRemote<%s>' % self.interface

    def param(self):
        if self.kind in ('scalar', 'enum'):
            return self.cpp()
        if self.kind == 'remote':
            return self.cpp()
        return 'const %s&' % self.cpp()

    def ipc_kind(self):
        return {'scalar': SCALARS.get(self.text, (0, 0, 0, ''))[3], 'string': 'kString', 'enum': 'kEnum',
                'struct': 'kStruct', 'array': 'kArray', 'remote': 'kPendingRemote'}[self.kind]


class Field:
    def __init__(self, type_, name, offset, bit):
        self.type = type_
        self.name = name
        self.expected = (offset, bit)
        self.offset = None
        self.bit = 0


class Struct:
    def __init__(self, name, fields, size, internal=False):
        self.name = name
        self.fields = fields
        self.expected_size = size
        self.internal = internal
        self.size = None

    def pack(self):
        # Each field, in declaration order, goes into the first gap that fits its alignment;
        # consecutive bools share a byte. Offsets count from the end of the 8-byte header.
        placed = []
        for f in self.fields:
            size, align = f.type.size_align()
            is_bool = f.type.text == 'bool'
            if not placed:
                f.offset, f.bit = 0, 0
                placed.append(f)
                continue
            for i, prev in enumerate(placed):
                nxt = placed[i + 1] if i + 1 < len(placed) else None
                psize, _ = prev.type.size_align()
                if is_bool and prev.type.text == 'bool' and prev.bit < 7:
                    off, bit = prev.offset, prev.bit + 1
                else:
                    off = (prev.offset + psize + align - 1) // align * align
                    bit = 0
                if nxt is None or off + size <= nxt.offset:
                    if is_bool and nxt is not None and nxt.type.text == 'bool' and nxt.offset == off:
                        continue
                    f.offset, f.bit = off, bit
                    placed.insert(i + 1, f)
                    break
        end = 0
        for f in placed:
            end = max(end, f.offset + f.type.size_align()[0])
        self.size = 8 + (end + 7) // 8 * 8
        for f in self.fields:
            f.offset += 8
            exp_off, exp_bit = f.expected
            if exp_off is not None and (exp_off != f.offset or exp_bit != f.bit):
                sys.exit('%s.%s: packed at %d bit %d, description says %d bit %d' %
                         (self.name, f.name, f.offset, f.bit, exp_off, exp_bit))
        if self.expected_size is not None and self.expected_size != self.size:
            sys.exit('%s: packed size %d, description says %d' % (self.name, self.size, self.expected_size))

    def has_arrays(self):
        return any(f.type.kind == 'array' for f in self.fields)

    def has_handles(self):
        return any(f.type.kind == 'remote' for f in self.fields)


class Method:
    def __init__(self, name, ordinal, message_name, params, reply):
        self.name = name
        self.ordinal = ordinal
        self.message_name = message_name
        self.params = params
        self.reply = reply


class Interface:
    def __init__(self, name, methods):
        self.name = name
        self.methods = methods


class Module:
    def __init__(self):
        self.name = None
        self.namespace = None
        self.enums = {}
        self.enum_order = []
        self.structs = {}
        self.struct_order = []
        self.interfaces = []


def strip_comments(text):
    return re.sub(r'//[^\n]*', '', text)


def parse_fields(text, module):
    fields = []
    for part in [p.strip() for p in text.split(',') if p.strip()]:
        m = re.fullmatch(r'(\S+)\s+(\w+)\s*@\s*(\d+)(?:\.(\d))?', part)
        if not m:
            sys.exit('cannot read field "%s"' % part)
        fields.append(Field(Type(m.group(1), module), m.group(2), int(m.group(3)), int(m.group(4) or 0)))
    return fields


def parse(text):
    module = Module()
    text = strip_comments(text)
    m = re.search(r'module\s+([\w.]+)\s*;', text)
    module.name = m.group(1)
    n = re.search(r'namespace\s+([\w:]+)\s*;', text)
    module.namespace = n.group(1)
    for em in re.finditer(r'enum\s+(\w+)\s*(?:\[valid=(-?\d+)\.\.(-?\d+)\])?\s*\{([^}]*)\}\s*;', text):
        values = []
        for entry in [e.strip() for e in em.group(4).split(',') if e.strip()]:
            k, v = [x.strip() for x in entry.split('=')]
            values.append((k, int(v)))
        valid = [v for _, v in values]
        if em.group(2) is not None:
            valid = sorted(set(valid) | set(range(int(em.group(2)), int(em.group(3)) + 1)))
        module.enums[em.group(1)] = (values, valid)
        module.enum_order.append(em.group(1))
    for sm in re.finditer(r'struct\s+(\w+)\s*\{([^}]*)\}\s*=\s*(\d+)\s*;', text):
        fields = parse_fields(sm.group(2).replace(';', ','), module)
        module.structs[sm.group(1)] = Struct(sm.group(1), fields, int(sm.group(3)))
        module.struct_order.append(sm.group(1))
    for im in re.finditer(r'interface\s+(\w+)\s*\{(.*?)\n\}\s*;', text, re.S):
        methods = []
        for ordinal, mm in enumerate(re.finditer(
                r'(\w+)\s*@\s*(0x[0-9A-Fa-f]+)\s*\(([^)]*)\)\s*=\s*(\d+)'
                r'(?:\s*=>\s*\(([^)]*)\)\s*=\s*(\d+))?\s*;', im.group(2))):
            iname = im.group(1)
            pname = '%s_%s_Params' % (iname, mm.group(1))
            params = Struct(pname, parse_fields(mm.group(3), module), int(mm.group(4)), True)
            reply = None
            if mm.group(5) is not None:
                rname = '%s_%s_ResponseParams' % (iname, mm.group(1))
                reply = Struct(rname, parse_fields(mm.group(5), module), int(mm.group(6)), True)
            methods.append(Method(mm.group(1), ordinal, int(mm.group(2), 16), params, reply))
        module.interfaces.append(Interface(im.group(1), methods))
    all_structs = [module.structs[s] for s in module.struct_order]
    for i in module.interfaces:
        for me in i.methods:
            all_structs.append(me.params)
            if me.reply:
                all_structs.append(me.reply)
    for s in all_structs:
        for f in s.fields:
            f.type.resolve()
        s.pack()
    module.all_structs = all_structs
    return module


# ---------------------------------------------------------------------------------------
# Code emission

def ns_open(module):
    return 'namespace %s {\n' % module.namespace


def ns_close(module):
    return '}  // namespace %s\n' % module.namespace


def encode_value(t, at, expr, depth=0):
    """Lines that write expr (of type t) into the slot at offset expression at."""
    if t.kind == 'scalar':
        if t.text == 'bool':
            raise AssertionError
        return ['e.put<%s>(%s, %s);' % (t.cpp(), at, expr)]
    if t.kind == 'enum':
        return ['e.put<int32_t>(%s, static_cast<int32_t>(%s));' % (at, expr)]
    if t.kind == 'string':
        return ['e.put_text(%s, %s);' % (at, expr)]
    if t.kind == 'struct':
        return ['internal::Encode(e, %s, %s);' % (at, expr)]
    if t.kind == 'remote':
        return ['e.put<uint32_t>(%s, e.add_handle(%s.take_pipe().take_socket()));' % (at, expr),
                'e.put<uint32_t>(%s + 4, 0);' % at]
    if t.kind == 'array':
        el = t.element
        a, i = 'a%d' % depth, 'i%d' % depth
        lines = ['{']
        if el.text == 'bool':
            lines.append('    const size_t %s = e.begin_array(%s, static_cast<uint32_t>(%s.size()), 0);' % (a, at, expr))
            lines.append('    for (size_t %s = 0; %s < %s.size(); ++%s) e.put_bool(%s + 8 + %s / 8, %s %% 8, %s[%s]);' %
                         (i, i, expr, i, a, i, i, expr, i))
        elif el.text == 'uint8':
            lines.append('    const size_t %s = e.begin_array(%s, static_cast<uint32_t>(%s.size()), 1);' % (a, at, expr))
            lines.append('    if (!%s.empty()) e.put_bytes(%s + 8, %s.data(), %s.size());' % (expr, a, expr, expr))
        else:
            size = 8 if el.kind in ('string', 'struct', 'array') else el.size_align()[0]
            lines.append('    const size_t %s = e.begin_array(%s, static_cast<uint32_t>(%s.size()), %d);' % (a, at, expr, size))
            lines.append('    for (size_t %s = 0; %s < %s.size(); ++%s) {' % (i, i, expr, i))
            for l in encode_value(el, '%s + 8 + %d * %s' % (a, size, i), '%s[%s]' % (expr, i), depth + 1):
                lines.append('        ' + l)
            lines.append('    }')
        lines.append('}')
        return lines


def decode_value(t, at, target, depth=0):
    """Lines that read the slot at offset expression at into target."""
    if t.kind == 'scalar':
        return ['%s = d.get<%s>(%s);' % (target, t.cpp(), at)]
    if t.kind == 'enum':
        return ['%s = static_cast<%s>(d.get<int32_t>(%s));' % (target, t.cpp(), at)]
    if t.kind == 'string':
        return ['%s = d.get_text(%s);' % (target, at)]
    if t.kind == 'struct':
        return ['internal::Decode(d, d.target(%s), &%s);' % (at, target)]
    if t.kind == 'remote':
        return ['%s = ipc::PendingRemote<%s>(ipc::MessagePipe(d.take_handle(d.get<uint32_t>(%s))));' %
                (target, t.interface, at)]
    if t.kind == 'array':
        el = t.element
        a, n, i = 'a%d' % depth, 'n%d' % depth, 'i%d' % depth
        lines = ['{', '    const size_t %s = d.target(%s);' % (a, at),
                 '    const uint32_t %s = d.array_count(%s);' % (n, a),
                 '    %s.resize(%s);' % (target, n)]
        if el.text == 'bool':
            lines.append('    for (uint32_t %s = 0; %s < %s; ++%s) %s[%s] = d.get_bool(%s + 8 + %s / 8, %s %% 8);' %
                         (i, i, n, i, target, i, a, i, i))
        elif el.text == 'uint8':
            lines.append('    if (%s) d.get_bytes(%s + 8, %s.data(), %s);' % (n, a, target, n))
        else:
            size = 8 if el.kind in ('string', 'struct', 'array') else el.size_align()[0]
            lines.append('    for (uint32_t %s = 0; %s < %s; ++%s) {' % (i, i, n, i))
            for l in decode_value(el, '%s + 8 + %d * %s' % (a, size, i), '%s[%s]' % (target, i), depth + 1):
                lines.append('        ' + l)
            lines.append('    }')
        lines.append('}')
        return lines


def encode_body(s, prefix):
    if not s.fields:
        return ['e.begin_record(at, %d);' % s.size] + (['(void)v;'] if prefix == 'v.' else [])
    lines = ['const size_t o = e.begin_record(at, %d);' % s.size]
    for f in s.fields:
        expr = prefix + f.name
        if f.type.text == 'bool':
            lines.append('e.put_bool(o + %d, %d, %s);' % (f.offset, f.bit, expr))
        else:
            lines += encode_value(f.type, 'o + %d' % f.offset, expr)
    return lines


def decode_body(s):
    lines = []
    for f in s.fields:
        if f.type.text == 'bool':
            lines.append('v->%s = d.get_bool(o + %d, %d);' % (f.name, f.offset, f.bit))
        else:
            lines += decode_value(f.type, 'o + %d' % f.offset, 'v->' + f.name)
    return lines


def indent(lines, n=4):
    return ''.join(' ' * n + l + '\n' for l in lines)


def field_spec(f):
    t = f.type
    enum_fn = 'nullptr'
    nested = 'nullptr'
    element = 'ipc::Kind::kBool'
    if t.kind == 'enum':
        enum_fn = '&internal::%s_IsKnown' % t.text
    if t.kind == 'struct':
        nested = '&internal::k%s_Spec' % t.text
    if t.kind == 'array':
        element = 'ipc::Kind::%s' % t.element.ipc_kind()
        if t.element.kind == 'enum':
            enum_fn = '&internal::%s_IsKnown' % t.element.text
        if t.element.kind == 'struct':
            nested = '&internal::k%s_Spec' % t.element.text
    return '{"%s", ipc::Kind::%s, %d, %s, %s, %s}' % (f.name, t.ipc_kind(), f.offset, enum_fn, nested, element)


def checked(f):
    return f.type.kind in ('enum', 'string', 'struct', 'array', 'remote')


def struct_decl(s, module):
    out = []
    out.append('struct %s {' % s.name)
    out.append('    %s();' % s.name)
    if s.fields:
        args = ', '.join('%s %s_in' % (f.type.cpp(), f.name) for f in s.fields)
        out.append('    %s%s(%s);' % ('explicit ' if len(s.fields) == 1 else '', s.name, args))
    if s.has_handles():
        out.append('    %s(%s&&) = default;' % (s.name, s.name))
        out.append('    %s& operator=(%s&&) = default;' % (s.name, s.name))
    out.append('')
    for f in s.fields:
        out.append('    %s %s;' % (f.type.cpp(), f.name))
    if not s.has_handles():
        out.append('')
        out.append('    bool operator==(const %s& other) const;' % s.name)
        out.append('    bool operator!=(const %s& other) const { return !(*this == other); }' % s.name)
    out.append('};')
    out.append('')
    return '\n'.join(out) + '\n'


def data_decl(s):
    """The record's encoded layout as a plain C struct, checked against the packing."""
    out = ['// Encoded layout of %s: texts, arrays and records are 64-bit offsets relative to the' % s.name,
           '// field itself, to an object {uint32 byte size, uint32 element count, elements}.',
           'struct alignas(8) %s_Data {' % s.name,
           '    uint32_t header_size;',
           '    uint32_t header_version;']
    slots = {}
    for f in s.fields:
        slots.setdefault(f.offset, []).append(f)
    at = 8
    pad = 0
    asserts = []
    for off in sorted(slots):
        if off > at:
            out.append('    uint8_t pad%d[%d];' % (pad, off - at))
            pad += 1
        fs = slots[off]
        f = fs[0]
        if f.type.text == 'bool':
            names = ', '.join('%s bit %d' % (x.name, x.bit) for x in fs)
            member = 'bits_%d' % off
            out.append('    uint8_t %s;  // %s' % (member, names))
            size = 1
        else:
            size, _ = f.type.size_align()
            if f.type.kind == 'remote':
                member = f.name + '_handle'
                out.append('    uint32_t %s;' % member)
                out.append('    uint32_t %s_version;' % f.name)
                asserts.append('static_assert(offsetof(%s_Data, %s) == %d, "%s.%s");' % (s.name, member, off, s.name, member))
                at = off + size
                continue
            if f.type.kind in ('string', 'struct', 'array'):
                ctype = 'uint64_t'
            elif f.type.kind == 'enum':
                ctype = 'int32_t'
            else:
                ctype = f.type.cpp()
            member = f.name
            out.append('    %s %s;' % (ctype, member))
        asserts.append('static_assert(offsetof(%s_Data, %s) == %d, "%s.%s");' % (s.name, member, off, s.name, member))
        at = off + size
    if s.size > at:
        out.append('    uint8_t pad%d[%d];' % (pad, s.size - at))
    out.append('};')
    out.append('static_assert(sizeof(%s_Data) == %d, "%s");' % (s.name, s.size, s.name))
    out += asserts
    return '\n'.join(out) + '\n\n'


def reply_types(m):
    return ', '.join(f.type.cpp() for f in m.reply.fields)


def generate_header(module, base):
    h = []
    h.append('// Generated from %s.mojom by generate_bindings.py. Do not edit.\n#pragma once\n' % base)
    h.append('#include <cstddef>\n#include <cstdint>\n#include <functional>\n#include <memory>\n'
             '#include <ostream>\n#include <string>\n#include <vector>\n\n'
             '#include "platform/ipc/connection.h"\n#include "platform/ipc/encoder.h"\n'
             '#include "platform/ipc/pending_remote.h"\n#include "platform/ipc/reply_callback.h"\n'
             '#include "platform/ipc/schema.h"\n\n')
    h.append(ns_open(module) + '\n')
    for i in module.interfaces:
        h.append('class %s;\nclass %sProxy;\nclass %sStub;\n' % (i.name, i.name, i.name))
    h.append('\n')
    for e in module.enum_order:
        values, valid = module.enums[e]
        h.append('enum class %s : int32_t {\n' % e)
        for k, v in values:
            h.append('    %s = %d,\n' % (k, v))
        h.append('};\n')
        h.append('bool IsKnownEnumValue(%s value);\n' % e)
        h.append('std::string %sToString(%s value);\n' % (e, e))
        h.append('std::ostream& operator<<(std::ostream& os, %s value);\n\n' % e)
    for s in module.all_structs:
        if s.internal:
            continue
        h.append(struct_decl(s, module))
        if not s.has_arrays():
            h.append('size_t hash_value(const %s& value);\n\n' % s.name)
    h.append('namespace internal {\n\n')
    for e in module.enum_order:
        h.append('bool %s_IsKnown(int32_t value);\n' % e)
    h.append('\n')
    for s in module.all_structs:
        if s.internal:
            h.append(struct_decl(s, module))
    for s in module.all_structs:
        h.append(data_decl(s))
    for s in module.all_structs:
        h.append('extern const ipc::StructSpec k%s_Spec;\n' % s.name)
        h.append('void Encode(ipc::Encoder& e, size_t at, const %s& v);\n' % s.name)
        h.append('void Decode(ipc::Decoder& d, size_t o, %s* v);\n' % s.name)
    h.append('\n}  // namespace internal\n\n')
    for i in module.interfaces:
        full = '%s.%s' % (module.name, i.name)
        h.append('class %s {\npublic:\n' % i.name)
        h.append('    static constexpr const char* Name_ = "%s";\n' % full)
        h.append('    using Proxy_ = %sProxy;\n    using Stub_ = %sStub;\n' % (i.name, i.name))
        h.append('    static const ipc::InterfaceSpec& Spec_();\n\n')
        h.append('    enum MessageName : uint32_t {\n')
        for m in i.methods:
            h.append('        k%s_Name = 0x%08X,\n' % (m.name, m.message_name))
        h.append('    };\n\n')
        for m in i.methods:
            if m.reply:
                h.append('    using %sCallback = ipc::ReplyCallback<%s>;\n' % (m.name, reply_types(m)))
        h.append('\n    virtual ~%s() = default;\n' % i.name)
        for m in i.methods:
            h.append('    virtual void %s(%s) = 0;\n' % (m.name, method_args(m)))
        h.append('};\n\n')
        h.append('// Calls go out on the bound pipe; replies come back on the remote\'s loop.\n')
        h.append('class %sProxy : public %s {\npublic:\n' % (i.name, i.name))
        h.append('    explicit %sProxy(std::shared_ptr<ipc::Connection> connection)\n'
                 '        : _connection(std::move(connection)) {}\n' % i.name)
        for m in i.methods:
            h.append('    void %s(%s) override;\n' % (m.name, method_args(m)))
        h.append('\nprivate:\n    std::shared_ptr<ipc::Connection> _connection;\n};\n\n')
        h.append('class %sStub {\npublic:\n' % i.name)
        h.append('    static bool accept(%s* implementation, ipc::Message&& message, const ipc::MethodSpec& method,\n'
                 '                       const ipc::Responder& responder);\n};\n\n' % i.name)
    h.append(ns_close(module) + '\n')
    h.append('namespace std {\n')
    for s in module.all_structs:
        if s.internal or s.has_arrays():
            continue
        q = '%s::%s' % (module.namespace, s.name)
        h.append('template <>\nstruct hash<%s> {\n    size_t operator()(const %s& v) const { return %s::hash_value(v); }\n};\n' % (q, q, module.namespace))
    h.append('}  // namespace std\n')
    return ''.join(h)


def method_args(m):
    args = ['%s %s' % (f.type.param(), f.name) for f in m.params.fields]
    if m.reply:
        args.append('%sCallback callback' % m.name)
    return ', '.join(args)


def generate_source(module, base):
    c = []
    c.append('// Generated from %s.mojom by generate_bindings.py. Do not edit.\n' % base)
    c.append('#include "pluginsystem/solution/mojom/%s_mojom.h"\n\n#include <cstdio>\n#include <utility>\n\n' % base)
    c.append(ns_open(module) + '\n')
    for e in module.enum_order:
        values, valid = module.enums[e]
        c.append('bool IsKnownEnumValue(%s value) { return internal::%s_IsKnown(static_cast<int32_t>(value)); }\n\n' % (e, e))
        c.append('std::string %sToString(%s value) {\n    switch (value) {\n' % (e, e))
        for k, v in values:
            c.append('        case %s::%s:\n            return "%s";\n' % (e, k, k))
        c.append('    }\n    char text[64];\n    std::snprintf(text, sizeof(text), "Unknown %s value: %%i", static_cast<int32_t>(value));\n'
                 '    return text;\n}\n\n' % e)
        c.append('std::ostream& operator<<(std::ostream& os, %s value) { return os << %sToString(value); }\n\n' % (e, e))
    for s in module.all_structs:
        q = ('internal::' if s.internal else '') + s.name
        c.append('%s::%s()' % (q, s.name))
        inits = []
        for f in s.fields:
            if f.type.kind == 'scalar':
                inits.append('%s(%s)' % (f.name, 'false' if f.type.text == 'bool' else '0'))
            elif f.type.kind == 'enum':
                inits.append('%s(static_cast<%s>(0))' % (f.name, f.type.text))
        c.append((' : ' + ', '.join(inits) if inits else '') + ' {}\n\n')
        if s.fields:
            args = ', '.join('%s %s_in' % (f.type.cpp(), f.name) for f in s.fields)
            inits = ', '.join('%s(std::move(%s_in))' % (f.name, f.name) for f in s.fields)
            c.append('%s::%s(%s)\n    : %s {}\n\n' % (q, s.name, args, inits))
        if not s.has_handles():
            cmp = ' &&\n           '.join('%s == other.%s' % (f.name, f.name) for f in s.fields) or 'true'
            c.append('bool %s::operator==(const %s& %s) const {\n    return %s;\n}\n\n' %
                     (q, s.name, 'other' if s.fields else '', cmp))
        if not s.internal and not s.has_arrays():
            c.append('size_t hash_value(const %s& v) {\n    size_t seed = 0;\n' % s.name)
            for f in s.fields:
                if f.type.kind == 'enum':
                    expr = 'std::hash<int32_t>()(static_cast<int32_t>(v.%s))' % f.name
                elif f.type.kind == 'struct':
                    expr = 'hash_value(v.%s)' % f.name
                else:
                    expr = 'std::hash<%s>()(v.%s)' % (f.type.cpp(), f.name)
                c.append('    seed ^= %s + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);\n' % expr)
            c.append('    return seed;\n}\n\n')
    c.append('namespace internal {\n\n')
    for e in module.enum_order:
        values, valid = module.enums[e]
        c.append('bool %s_IsKnown(int32_t value) {\n    switch (value) {\n' % e)
        for v in valid:
            c.append('        case %d:\n' % v)
        c.append('            return true;\n        default:\n            return false;\n    }\n}\n\n')
    for s in module.all_structs:
        fs = [f for f in s.fields if checked(f)]
        if fs:
            c.append('static const ipc::FieldSpec k%s_Fields[] = {\n' % s.name)
            for f in fs:
                c.append('    %s,\n' % field_spec(f))
            c.append('};\n')
            c.append('const ipc::StructSpec k%s_Spec = {"%s", %d, k%s_Fields, %d};\n\n' % (s.name, s.name, s.size, s.name, len(fs)))
        else:
            c.append('const ipc::StructSpec k%s_Spec = {"%s", %d, nullptr, 0};\n\n' % (s.name, s.name, s.size))
    for s in module.all_structs:
        c.append('void Encode(ipc::Encoder& e, size_t at, const %s& v) {\n' % s.name)
        if s.has_handles():
            c.append('    // Records with handles travel only as the arguments of a call.\n    (void)e;\n    (void)at;\n    (void)v;\n}\n\n')
        else:
            c.append(indent(encode_body(s, 'v.')) + '}\n\n')
        c.append('void Decode(ipc::Decoder& d, size_t o, %s* v) {\n' % s.name)
        body = decode_body(s)
        c.append(indent(body) if body else '    (void)d;\n    (void)o;\n    (void)v;\n')
        c.append('}\n\n')
    # Per method: encoding straight from the arguments, without copying them into a record.
    for i in module.interfaces:
        for m in i.methods:
            for s, suffix in ((m.params, 'Params'), (m.reply, 'ResponseParams')):
                if s is None:
                    continue
                args = ', '.join(['ipc::Encoder& e', 'size_t at'] +
                                 ['%s %s' % ('%s&' % f.type.cpp() if f.type.kind == 'remote' else f.type.param(), f.name)
                                  for f in s.fields])
                c.append('static void Encode_%s(%s) {\n' % (s.name, args))
                c.append(indent(encode_body(s, '')) + '}\n\n')
    c.append('}  // namespace internal\n\n')
    for i in module.interfaces:
        c.append('static const ipc::MethodSpec k%s_Methods[] = {\n' % i.name)
        for m in i.methods:
            c.append('    {"%s", %d, 0x%08X, %s, &internal::k%s_Spec, %s},\n' % (
                m.name, m.ordinal, m.message_name, 'true' if m.reply else 'false', m.params.name,
                '&internal::k%s_Spec' % m.reply.name if m.reply else 'nullptr'))
        c.append('};\n\n')
        c.append('const ipc::InterfaceSpec& %s::Spec_() {\n    static const ipc::InterfaceSpec spec = {Name_, k%s_Methods, %d};\n'
                 '    return spec;\n}\n\n' % (i.name, i.name, len(i.methods)))
        for m in i.methods:
            c.append('void %sProxy::%s(%s) {\n' % (i.name, m.name, method_args(m)))
            c.append('    ipc::Encoder e(k%s_Name, %s, 0);\n' % (m.name, 'ipc::kFlagExpectsResponse' if m.reply else '0'))
            call = ', '.join(['e', 'ipc::Encoder::npos'] + [f.name for f in m.params.fields])
            c.append('    internal::Encode_%s(%s);\n' % (m.params.name, call))
            if m.reply:
                c.append('    _connection->send_request(e.finish(), [callback](ipc::Message&& m) {\n')
                c.append('        ipc::Decoder d(&m);\n        internal::%s r;\n' % m.reply.name)
                c.append('        internal::Decode(d, d.get<uint32_t>(0), &r);\n')
                c.append('        callback(%s);\n        return true;\n    });\n' % ', '.join('r.%s' % f.name for f in m.reply.fields))
            else:
                c.append('    _connection->send(e.finish());\n')
            c.append('}\n\n')
        c.append('bool %sStub::accept(%s* implementation, ipc::Message&& message, const ipc::MethodSpec& method,\n'
                 '                    const ipc::Responder& responder) {\n' % (i.name, i.name))
        c.append('    ipc::Decoder d(&message);\n    const size_t o = d.get<uint32_t>(0);\n')
        c.append('    switch (method.ordinal) {\n')
        for m in i.methods:
            c.append('        case %d: {\n' % m.ordinal)
            c.append('            internal::%s p;\n            internal::Decode(d, o, &p);\n' % m.params.name)
            args = []
            for f in m.params.fields:
                args.append('std::move(p.%s)' % f.name if f.type.kind == 'remote' else 'p.%s' % f.name)
            if m.reply:
                lam_args = ', '.join('const %s& %s' % (f.type.cpp(), f.name) for f in m.reply.fields)
                call = ', '.join(['e', 'ipc::Encoder::npos'] + [f.name for f in m.reply.fields])
                args.append('%s::%sCallback(\n                [responder](%s) {\n'
                            '                    ipc::Encoder e(responder.name, ipc::kFlagIsResponse, responder.request_id);\n'
                            '                    internal::Encode_%s(%s);\n'
                            '                    responder.send(e.finish());\n'
                            '                },\n'
                            '                [responder] { responder.drop(); })' % (i.name, m.name, lam_args, m.reply.name, call))
            else:
                c.append('            (void)responder;\n')
            c.append('            implementation->%s(%s);\n            return true;\n        }\n' % (m.name, ', '.join(args)))
        c.append('    }\n    return false;\n}\n\n')
    c.append(ns_close(module))
    return ''.join(c)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--input', required=True)
    ap.add_argument('--output-dir', required=True)
    ap.add_argument('--test-support', action='store_true')
    args = ap.parse_args()
    with open(args.input) as f:
        module = parse(f.read())
    base = os.path.basename(args.input)[:-len('.mojom')]
    os.makedirs(args.output_dir, exist_ok=True)
    outputs = {'%s_mojom.h' % base: generate_header(module, base),
               '%s_mojom.cpp' % base: generate_source(module, base)}
    if args.test_support:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import test_support
        outputs.update(test_support.generate(module, base))
    for name, text in outputs.items():
        path = os.path.join(args.output_dir, name)
        old = None
        if os.path.exists(path):
            with open(path) as f:
                old = f.read()
        if old != text:
            with open(path, 'w') as f:
                f.write(text)


if __name__ == '__main__':
    main()
