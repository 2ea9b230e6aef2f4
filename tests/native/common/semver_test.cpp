#include "common/semver.hpp"

#include <gtest/gtest.h>

using namespace mizzlet::common;

TEST(SemVer, ParsesAndRefuses) {
    auto v = parse_semver("1.6.12");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 6u);
    EXPECT_EQ(v->patch, 12u);
    EXPECT_TRUE(v->pre.empty());
    EXPECT_EQ(parse_semver("2.0.0-rc.1+build.5")->to_string(), "2.0.0-rc.1+build.5");
    for (const char* bad : {"1.6", "1.6.12.0", "01.2.3", "1.2.3-", "1.2.3-01", "v1.2.3", "1..3", "1.2.3+", ""})
        EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(SemVer, PrecedenceOfSemverOrg) {
    const char* ascending[] = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1",  "1.0.0",         "1.6.12",           "1.10.0",     "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
        EXPECT_TRUE(compare_semver(*parse_semver(ascending[i]), *parse_semver(ascending[i + 1])) < 0) << ascending[i];
    EXPECT_TRUE(compare_semver(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")) == 0);
}
