// The words both programs' command lines read alike, and what a fallible call answers.

#include "host/common/command_line.h"
#include "host/common/status.h"

#include <gtest/gtest.h>

#include <array>

using namespace rosette;

namespace {

TEST(CommonWord, ReadAlikeByBothPrograms) {
    struct Case {
        const char* arg;
        bool options_ended;
        std::optional<CommonWord> want;
    };
    for (const Case& c : std::to_array<Case>({
             {"--help", false, CommonWord::help},
             {"-h", false, CommonWord::help},
             {"--version", false, CommonWord::version},
             {"-V", false, CommonWord::version},
             {"--", false, CommonWord::end_of_options},
             {"file", false, CommonWord::operand},
             {"-", false, CommonWord::operand},  // standard input or output: no option
             {"", false, CommonWord::operand},
             {"--help", true, CommonWord::operand},  // after "--" every word is an operand
             {"--", true, CommonWord::operand},
             {"--window", false, std::nullopt},  // the program's own
             {"-v", false, std::nullopt},
             {"--help=yes", false, std::nullopt},
         })) {
        SCOPED_TRACE(testing::Message() << '"' << c.arg << "\" ended " << c.options_ended);
        EXPECT_EQ(common_word(c.arg, c.options_ended), c.want);
    }
}

TEST(Quoted, KeepsEveryByte) {
    EXPECT_EQ(quoted("a b"), "'a b'");
    EXPECT_EQ(quoted(""), "''");
    EXPECT_EQ(quoted(std::string_view("\0x", 2)), std::string("'\0x'", 4));
}

TEST(Status, SaysWhyOnlyWhenItFailed) {
    const Status done = Status::done();
    EXPECT_TRUE(done.ok());
    EXPECT_TRUE(static_cast<bool>(done));
    EXPECT_EQ(done.why(), "");
    const Status failed = Status::failed("cannot write out.png: No space left on device");
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(static_cast<bool>(failed));
    EXPECT_EQ(failed.why(), "cannot write out.png: No space left on device");
    EXPECT_FALSE(Status::failed("").ok()) << "a failure without words is still a failure";
}

}  // namespace
