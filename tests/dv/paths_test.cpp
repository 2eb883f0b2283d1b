/*
 * Checks the path helpers. quoted_path adds quotes only when a path has a space and still fits
 * with them; copy_path fills a 260-character buffer only when the whole path and its null fit;
 * is_full_path accepts drive-rooted paths and UNC paths that name a share.
 */
#include "dv/paths.h"
#include "win32/text.h"

#include <gtest/gtest.h>

TEST(PathBuffers, QuotedAndCopiedWithoutCutting) {
    EXPECT_EQ(dv::quoted_path(L"C:\\M6"), L"C:\\M6");
    EXPECT_EQ(dv::quoted_path(L"C:\\M 6"), L"\"C:\\M 6\"");
    const std::wstring longest = L"C:\\" + std::wstring(250, L'a') + L" bcdef";
    // 259 characters plus the null fill 260 exactly; two quotes would need 261.
    ASSERT_EQ(longest.size(), 259u);
    EXPECT_EQ(dv::quoted_path(longest), longest); // no room for the quotes: left as it is
    const std::wstring over = longest + L"g";
    EXPECT_EQ(dv::quoted_path(over), over);

    wchar_t buffer[260] = L"kept";
    // over has 260 characters and needs 261 with its null, so nothing is copied and the buffer
    // keeps its old text.
    EXPECT_FALSE(dv::copy_path(over, buffer));
    EXPECT_EQ(std::wstring(buffer), L"kept");
    EXPECT_TRUE(dv::copy_path(longest, buffer));
    EXPECT_EQ(std::wstring(buffer), longest);
}

TEST(PathRules, FullWindowsPaths) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"C:\\Program Files\\App", true},
        {L"d:/App", true},
        {L"C:\\", true},
        {L"\\\\server\\share", true},
        {L"\\\\server\\share\\App", true},
        // Each of these depends on the current drive or folder, or names no share.
        {L"App", false},
        {L"..\\App", false},
        {L"C:App", false},
        {L"C:", false},
        {L"\\App", false},
        {L"1:\\App", false},
        {L"\\\\server", false},
        {L"\\\\server\\", false},
        {L"\\\\\\share", false},
        {L"", false},
    };
    // to_utf8 makes the failing path readable in the test output.
    for (const auto& [path, full] : cases)
        EXPECT_EQ(dv::is_full_path(path), full) << win32::to_utf8(path);
}
