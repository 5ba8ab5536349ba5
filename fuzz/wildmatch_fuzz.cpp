// wildmatch_fuzz.cpp -- wildcard matching of a name against a pattern.
//
// Input: one byte whose low bit turns case folding on, then the name, a zero
// byte, and the pattern (without a zero byte the whole rest is the name and
// the pattern is empty).  Besides the sanitizers and the time limit (a
// pattern with many stars must not take exponential time), three properties
// of the matcher are checked on every input:
//   - the name matches itself with every character escaped, and that
//     pattern has no wildcards;
//   - every name matches "*";
//   - wildmatch answers 1 exactly when match_from answers "match".

#include <cstddef>
#include <cstdint>
#include <string>

#include "charset/charset.h"
#include "fuzz_support.h"
#include "match/match.h"

namespace {

[[noreturn]] void property_broken(const char* what, const std::string& name, const std::string& pattern) {
    fuzz::fail("wildmatch: %s (name of %zu bytes, pattern of %zu bytes)", what, name.size(), pattern.size());
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::prepare_process(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int fold_case = data[0] & 1;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t zero = rest.find('\0');
    const std::string name = rest.substr(0, zero);
    const std::string pattern = zero == std::string::npos ? std::string() : rest.substr(zero + 1).c_str();

    const int matched = wildmatch(name.c_str(), pattern.c_str(), fold_case, national_case_tables());
    const int step = match_from(pattern.c_str(), name.c_str(), fold_case, national_case_tables());
    if (step != MATCH_NO && step != MATCH_YES && step != MATCH_GIVE_UP)
        property_broken("match_from gave an unknown answer", name, pattern);
    if (matched != (step == MATCH_YES ? 1 : 0)) property_broken("wildmatch and match_from disagree", name, pattern);

    const std::string literal = escaped(name);
    if (has_wildcards(literal.c_str())) property_broken("an escaped name has wildcards", name, literal);
    if (wildmatch(name.c_str(), literal.c_str(), fold_case, national_case_tables()) != 1)
        property_broken("a name does not match itself escaped", name, literal);
    if (wildmatch(name.c_str(), "*", fold_case, national_case_tables()) != 1) property_broken("a name does not match \"*\"", name, "*");

    forget_case_tables();
    return 0;
}
