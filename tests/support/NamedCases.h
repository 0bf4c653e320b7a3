#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Tables of cases for parameterised tests: each case struct has a `name`.
// PELAGON_PRINT_CASE_NAME(Case), written beside the struct, makes a failure
// print the case by its name; TestSupport::CaseName names the instantiated
// tests after the cases:
//   INSTANTIATE_TEST_SUITE_P(Cases, Fixture, ::testing::Values(...), TestSupport::CaseName());
#define PELAGON_PRINT_CASE_NAME(Case)                                                                                                      \
    inline void PrintTo(const Case& c, std::ostream* os)                                                                                   \
    {                                                                                                                                      \
        *os << c.name;                                                                                                                     \
    }

namespace TestSupport {

struct CaseName
{
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& info) const
    {
        return std::string(info.param.name);
    }
};

} // namespace TestSupport
