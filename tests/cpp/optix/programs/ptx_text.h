#pragma once
// PTX text as the module-file tests read it: its functions (entries,
// definitions, declarations), the registers each function declares, every
// call with its result and operand registers, the bytes each function loads
// from the constant space, where it reads volatile memory and where its loops
// run, and the globals; and the check
// of the calls a file makes but does not define against a table of
// intrinsics declared as `.extern .func (results) name (operands);`. One
// linear pass over the text: the files run to megabytes.

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarn::test {

struct PtxCall {
    std::string caller, callee;  // the callee's name, or the register of a call through a pointer
    std::vector<std::string> results, operands;
    int at = 0;  // its instruction's place in the caller (see PtxLoops)
};

// Where a function's instructions run in loops, by their places in it (its
// labels and instructions numbered from 1 in text order): a branch back to a
// label above it closes a loop over the text between them, which is how the
// compiler lays loops out.
struct PtxLoops {
    std::vector<std::pair<int, int>> spans;  // [label, branch] of each branch back
    std::vector<int> volatile_loads;         // the places of its ld.volatile instructions
    bool contains(int at) const {
        for (const auto& [from, to] : spans)
            if (from <= at && at <= to) return true;
        return false;
    }
};

// A load from the constant space: `bytes` from `offset` past `symbol`.
struct PtxConstLoad {
    std::string symbol;
    long offset = 0;
    int bytes = 0;
};

struct PtxText {
    std::set<std::string> entries;
    std::set<std::string> defined;   // entries and functions with a body
    std::set<std::string> declared;  // functions declared without a body here
    std::vector<PtxCall> calls;
    // Register prefix ("%r", "%rd", "%f", ...) to its type, per function.
    std::map<std::string, std::map<std::string, std::string>> registers;
    std::vector<std::string> globals;  // statements outside functions, whitespace collapsed
    std::map<std::string, std::vector<PtxConstLoad>> const_loads;  // per function
    std::map<std::string, PtxLoops> loops;                         // per function
};

namespace ptx_detail {

inline std::string collapse(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

inline bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

inline bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The label that opens `s` ("$L__BB0_1: ld.u32 ..."), removed from it; empty
// when it opens with none.
inline std::string take_label(std::string& s) {
    std::size_t end = 0;
    while (end < s.size() && name_char(s[end])) ++end;
    if (end == 0 || end >= s.size() || s[end] != ':') return {};
    const std::string label = s.substr(0, end);
    s = collapse(s.substr(end + 1));
    return label;
}

// The label a branch ("bra $L", "@%p bra.uni $L", "@!%p bra $L") jumps to;
// empty for another instruction.
inline std::string branch_target(const std::string& s) {
    std::size_t at = 0;
    if (starts_with(s, "@")) at = s.find(' ') == std::string::npos ? s.size() : s.find(' ') + 1;
    if (s.compare(at, 4, "bra ") != 0 && s.compare(at, 8, "bra.uni ") != 0) return {};
    return s.substr(s.rfind(' ') + 1);
}

// The parenthesised list at `at` (which must be '('), split at commas; `at`
// moves past it.
inline std::vector<std::string> list_at(const std::string& s, std::size_t& at) {
    std::vector<std::string> items;
    const std::size_t close = s.find(')', at);
    if (at >= s.size() || s[at] != '(' || close == std::string::npos) return items;
    std::string item;
    for (std::size_t i = at + 1; i < close; ++i) {
        if (s[i] == ',') {
            items.push_back(collapse(item));
            item.clear();
        } else {
            item += s[i];
        }
    }
    if (!collapse(item).empty() || !items.empty()) items.push_back(collapse(item));
    at = close + 1;
    return items;
}

inline void skip_spaces(const std::string& s, std::size_t& at) {
    while (at < s.size() && (s[at] == ' ' || s[at] == ',')) ++at;
}

inline std::string name_at(const std::string& s, std::size_t& at) {
    const std::size_t start = at;
    while (at < s.size() && name_char(s[at])) ++at;
    return s.substr(start, at - start);
}

// The name a function header gives: after ".entry" or ".func" and the
// return parameters, if any.
inline std::string header_name(const std::string& header, bool& entry) {
    std::size_t at = header.find(".entry ");
    entry = at != std::string::npos;
    if (!entry) at = header.find(".func");
    if (at == std::string::npos) return {};
    at += entry ? 7 : 5;
    skip_spaces(header, at);
    if (at < header.size() && header[at] == '(') list_at(header, at);
    skip_spaces(header, at);
    return name_at(header, at);
}

inline PtxCall read_call(const std::string& statement, const std::string& caller) {
    PtxCall call;
    call.caller = caller;
    std::size_t at = 4;  // past "call"
    if (statement.compare(at, 4, ".uni") == 0) at += 4;
    skip_spaces(statement, at);
    if (at < statement.size() && statement[at] == '(') call.results = list_at(statement, at);
    skip_spaces(statement, at);
    const bool through_pointer = at < statement.size() && statement[at] == '%';
    if (through_pointer) ++at;
    call.callee = (through_pointer ? "%" : "") + name_at(statement, at);
    skip_spaces(statement, at);
    if (at < statement.size() && statement[at] == '(') call.operands = list_at(statement, at);
    return call;
}

// "ld.const[.v2|.v4].<type> <registers>, [symbol+offset]": what it reads;
// no bytes for another form.
inline PtxConstLoad read_const_load(const std::string& statement) {
    PtxConstLoad load;
    const std::size_t space = statement.find(' ');
    const std::string op = statement.substr(0, space);
    const std::size_t open = statement.rfind('['), close = statement.rfind(']');
    if (space == std::string::npos || open == std::string::npos || close == std::string::npos || close < open)
        return load;
    int lanes = 1;
    if (op.find(".v2.") != std::string::npos) lanes = 2;
    if (op.find(".v4.") != std::string::npos) lanes = 4;
    const std::string type = op.substr(op.rfind('.') + 1);
    const int width = std::isdigit(static_cast<unsigned char>(type.back())) ? std::stoi(type.substr(1)) / 8 : 0;
    const std::string address = collapse(statement.substr(open + 1, close - open - 1));
    const std::size_t plus = address.find('+');
    load.symbol = collapse(address.substr(0, plus));
    load.offset = plus == std::string::npos ? 0 : std::stol(address.substr(plus + 1));
    load.bytes = lanes * width;
    return load;
}

// Whether a '{' after the unfinished `statement` of a function opens a
// vector operand ("ld.global.v2.f32 {%f1, %f2}, ...") rather than a block:
// an instruction has begun, not a label ("$L__BB0_1:").
inline bool operand_brace_at(const std::string& statement) {
    const std::string s = collapse(statement);
    return !s.empty() && s.back() != ':';
}

// Whether the line at `at` is a directive that ends with the line.
inline bool ends_at_line_end(const std::string& text, std::size_t at) {
    for (const char* d : {".version", ".target", ".address_size", ".file", ".loc"}) {
        const std::string directive = d;
        if (text.compare(at, directive.size(), directive) == 0 && at + directive.size() < text.size() &&
            std::isspace(static_cast<unsigned char>(text[at + directive.size()])))
            return true;
    }
    return false;
}

}  // namespace ptx_detail

inline PtxText read_ptx(const std::string& text) {
    using namespace ptx_detail;
    PtxText ptx;
    std::string statement, function;
    int depth = 0;
    bool in_function = false;
    int place = 0;                      // of the function's last label or instruction
    std::map<std::string, int> labels;  // the function's labels seen so far, at their places
    const auto finish = [&](char end) {
        std::string s = collapse(statement);
        statement.clear();
        if (in_function) {
            for (std::string label = take_label(s); !label.empty(); label = take_label(s)) labels[label] = ++place;
            if (!s.empty() && s[0] != '.') ++place;  // an instruction, not a directive (".reg", ".param")
            const auto back = labels.find(branch_target(s));
            if (back != labels.end()) ptx.loops[function].spans.emplace_back(back->second, place);
            if (starts_with(s, "ld.volatile")) ptx.loops[function].volatile_loads.push_back(place);
        }
        if (depth == 0) {
            bool entry = false;
            const std::string name = s.find(".func") != std::string::npos || s.find(".entry ") != std::string::npos
                                         ? header_name(s, entry)
                                         : std::string();
            if (!name.empty() && end == '{') {
                in_function = true;
                function = name;
                place = 0;
                labels.clear();
                ptx.defined.insert(name);
                if (entry) ptx.entries.insert(name);
            } else if (!name.empty()) {
                ptx.declared.insert(name);
            } else if (!s.empty()) {
                ptx.globals.push_back(s);
            }
        } else if (in_function && starts_with(s, "call")) {
            ptx.calls.push_back(read_call(s, function));
            ptx.calls.back().at = place;
        } else if (in_function && starts_with(s, "ld.const")) {
            ptx.const_loads[function].push_back(read_const_load(s));
        } else if (in_function && starts_with(s, ".reg ")) {
            // ".reg .b32 %r<12>" or ".reg .f32 %f1, %f2"
            const std::size_t type_end = s.find(' ', 5);
            const std::string type = s.substr(5, type_end - 5);
            for (std::size_t at = s.find('%', type_end); at != std::string::npos; at = s.find('%', at + 1)) {
                std::size_t end = at + 1;
                while (end < s.size() && std::isalpha(static_cast<unsigned char>(s[end]))) ++end;
                ptx.registers[function][s.substr(at, end - at)] = type;
            }
        }
    };
    bool line_start = true;
    bool operand_braces = false;  // a vector operand, "{%r1, %r2}", inside a statement
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (line_start && c == '.' && ends_at_line_end(text, i)) {
            // ".version", ".target", ".address_size", ".file", ".loc": no ';'
            while (i < text.size() && text[i] != '\n') ++i;
            statement += ' ';
            continue;
        }
        if (c == '\n') {
            line_start = true;
        } else if (c != ' ' && c != '\t') {
            line_start = false;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            statement += ' ';
            line_start = true;
        } else if (c == ';') {
            finish(';');
        } else if (c == '{' && depth > 0 && operand_brace_at(statement)) {
            operand_braces = true;
            statement += c;
        } else if (c == '}' && operand_braces) {
            operand_braces = false;
            statement += c;
        } else if (c == '{') {
            finish('{');
            ++depth;
        } else if (c == '}') {
            finish('}');
            if (--depth == 0) in_function = false;
        } else {
            statement += c;
        }
    }
    for (const std::string& name : ptx.defined) ptx.declared.erase(name);
    return ptx;
}

// An intrinsic's register types: ".b32", ".f32" or ".b64" each.
struct IntrinsicSignature {
    std::vector<std::string> results, operands;
};

// The `.extern .func` declarations of a table.
inline std::map<std::string, IntrinsicSignature> read_intrinsics(const std::string& table) {
    std::map<std::string, IntrinsicSignature> out;
    const auto types = [](const std::vector<std::string>& parameters) {
        std::vector<std::string> t;
        for (const std::string& p : parameters) {
            const std::size_t type = p.find(' ');  // ".reg .b32 name"
            t.push_back(p.substr(type + 1, p.find(' ', type + 1) - type - 1));
        }
        return t;
    };
    std::string text;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i] == '/' && i + 1 < table.size() && table[i + 1] == '/') {
            while (i < table.size() && table[i] != '\n') ++i;
        } else {
            text += table[i];
        }
    }
    std::size_t start = 0;
    for (std::size_t end = text.find(';'); end != std::string::npos; end = text.find(';', start = end + 1)) {
        const std::string s = ptx_detail::collapse(text.substr(start, end - start));
        if (!ptx_detail::starts_with(s, ".extern .func")) continue;
        std::size_t at = 13;
        ptx_detail::skip_spaces(s, at);
        IntrinsicSignature signature;
        if (s[at] == '(') signature.results = types(ptx_detail::list_at(s, at));
        ptx_detail::skip_spaces(s, at);
        const std::string name = ptx_detail::name_at(s, at);
        ptx_detail::skip_spaces(s, at);
        signature.operands = types(ptx_detail::list_at(s, at));
        out[name] = signature;
    }
    return out;
}

// What is wrong with the calls of `ptx` to functions it does not define:
// each must be an intrinsic of the table, called with its number of results
// and operands, each a register of the declared type (".b32" takes the
// 32-bit integer registers, ".f32" the float ones, ".b64" the 64-bit integer
// ones). Empty when all is well; the file must declare no function either.
inline std::vector<std::string> foreign_call_problems(const PtxText& ptx,
                                                      const std::map<std::string, IntrinsicSignature>& intrinsics) {
    std::vector<std::string> problems;
    for (const std::string& name : ptx.declared) problems.push_back("declares the external function " + name);
    const auto kind = [](const std::string& type) {
        if (type == ".f32") return std::string("f32");
        if (type == ".b32" || type == ".u32" || type == ".s32") return std::string("i32");
        if (type == ".b64" || type == ".u64" || type == ".s64") return std::string("i64");
        return "other " + type;
    };
    for (const PtxCall& call : ptx.calls) {
        if (ptx.defined.count(call.callee) != 0) continue;
        const std::string where = call.caller + " calls " + call.callee;
        const auto intrinsic = intrinsics.find(call.callee);
        if (intrinsic == intrinsics.end()) {
            problems.push_back(where +
                               (!call.callee.empty() && call.callee[0] == '%' ? " (a call through a pointer)" : "") +
                               ", which is no OptiX intrinsic");
            continue;
        }
        const auto& registers = ptx.registers.count(call.caller) != 0 ? ptx.registers.at(call.caller)
                                                                      : std::map<std::string, std::string>{};
        const auto check = [&](const std::vector<std::string>& given, const std::vector<std::string>& declared,
                               const char* what) {
            if (given.size() != declared.size()) {
                problems.push_back(where + " with " + std::to_string(given.size()) + " " + what + ", not " +
                                   std::to_string(declared.size()));
                return;
            }
            for (std::size_t i = 0; i < given.size(); ++i) {
                std::size_t end = given[i].empty() ? 0 : 1;
                while (end < given[i].size() && std::isalpha(static_cast<unsigned char>(given[i][end]))) ++end;
                const auto reg = registers.find(given[i].substr(0, end));
                const std::string type = reg == registers.end() ? "not a register" : kind(reg->second);
                if (type != kind(declared[i])) {
                    problems.push_back(where + ": " + what + " " + std::to_string(i) + " (" + given[i] + ") is " +
                                       type + ", not " + kind(declared[i]));
                }
            }
        };
        check(call.results, intrinsic->second.results, "results");
        check(call.operands, intrinsic->second.operands, "operands");
    }
    return problems;
}

}  // namespace tarn::test
