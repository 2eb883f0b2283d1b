#include "tools/language_option.h"

#include "tests/support/temp_machine.h"
#include "tools/cli.h"

#include <gtest/gtest.h>

namespace {

TEST(LanguageOption, NamesAndLangIds) {
    dvtest::TempMachine tm;
    const std::pair<const char*, dv::LanguageIndex> accepted[] = {
        {"French", 0}, {"english", 1}, {"GERMAN", 2},  {"1031", 2},        {"0x0407", 2},
        {"0X040c", 0}, {"3082", 3},    {"turkish", 7}, {"Vietnamese", 17}, {"0x042A", 17},
    };
    for (const auto& [text, index] : accepted) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseLanguageOption(text), index);
    }
    // Without installer texts, unknown, or no LANGID of a language: the old bare indices
    // (18 was one past the table) included, and a LANGID that only wraps round to one.
    const std::pair<const char*, const char*> refused[] = {
        {"Dutch", "Dutch has no installer texts"},
        {"0x0413", "Dutch has no installer texts"},
        {"hebrew", "Hebrew has no installer texts"},
        {"Klingon", "unknown language 'Klingon'"},
        {"18", "unknown language '18'"},
        {"1", "unknown language '1'"},
        {"0x040A", "unknown language '0x040A'"},
        {"66569", "unknown language '66569'"},
        {"", "unknown language ''"},
        {"0x", "unknown language '0x'"},
        {"1033x", "unknown language '1033x'"},
        {"-1033", "unknown language '-1033'"},
    };
    for (const auto& [text, says] : refused) {
        SCOPED_TRACE(text);
        try {
            ParseLanguageOption(text);
            ADD_FAILURE() << "accepted";
        } catch (const cli::UsageError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(says, 0), 0u) << message;
            // It names what would have been accepted.
            EXPECT_NE(message.find("French (0x040C), English (0x0409), German (0x0407)"),
                      std::string::npos)
                << message;
            EXPECT_EQ(message.find("Dutch ("), std::string::npos) << message;
        }
    }
}

} // namespace
