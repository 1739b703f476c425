// Cases of a value-parameterised test named by their `name`: in gtest's
// output, in ctest's test names ("# GetParam() = OnePixel") and as the
// instances' own names.
//
//     struct SizeCase : NamedCase<SizeCase> {
//         int width;
//     };
//     INSTANTIATE_TEST_SUITE_P(Sizes, Writer, ::testing::Values(SizeCase{"OnePixel", 1}),
//                              caseName);
#pragma once

#include <csignal>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

// The name comes first in a case's braces; gtest prints the case as it. A
// case whose names are made as it is built holds them as std::string.
template <class Case, class Name = const char*> struct NamedCase {
    Name name;

    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// The instance of each case named after it, every character that may not
// stand in a test's name made '_'.
inline constexpr struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        std::string name = info.param.name;
        for (char& c : name)
            if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9'))
                c = '_';
        return name;
    }
} caseName;

// The instance of each of SIGTERM, SIGINT and SIGHUP named "Term", "Int" or
// "Hup".
inline std::string signalCaseName(const ::testing::TestParamInfo<int>& info) {
    return info.param == SIGTERM ? "Term" : info.param == SIGINT ? "Int" : "Hup";
}
