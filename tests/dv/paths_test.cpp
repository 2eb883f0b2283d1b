#include "dv/paths.h"

#include <gtest/gtest.h>

TEST(PathBuffers, QuotedAndCopiedWithoutCutting) {
    EXPECT_EQ(dv::quoted_path(L"C:\\M6"), L"C:\\M6");
    EXPECT_EQ(dv::quoted_path(L"C:\\M 6"), L"\"C:\\M 6\"");
    const std::wstring longest = L"C:\\" + std::wstring(250, L'a') + L" bcdef";
    ASSERT_EQ(longest.size(), 259u);
    EXPECT_EQ(dv::quoted_path(longest), longest); // no room for the quotes: left as it is
    const std::wstring over = longest + L"g";
    EXPECT_EQ(dv::quoted_path(over), over);

    wchar_t buffer[260] = L"kept";
    EXPECT_FALSE(dv::copy_path(over, buffer));
    EXPECT_EQ(std::wstring(buffer), L"kept");
    EXPECT_TRUE(dv::copy_path(longest, buffer));
    EXPECT_EQ(std::wstring(buffer), longest);
}
