#ifndef MORVANE_TEST_TEST_NAMES_H
#define MORVANE_TEST_TEST_NAMES_H

// Names of parameterised cases, so that ctest lists each case by what it
// is rather than by its index or its bytes.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// A text as a case's name: its letters and digits (gtest takes nothing
// else but underscores).
inline std::string TestName(const std::string& text) {
    std::string name;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    return name;
}

// A number in a case's name: 5, or Minus5.
inline std::string NumberName(long long value) {
    return value < 0 ? "Minus" + std::to_string(-value) : std::to_string(value);
}

// The name of a case that carries one in its name member.
struct NamedCase {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return TestName(info.param.name);
    }
};

#endif
