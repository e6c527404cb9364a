#include "platform/pattern.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(Pattern, FindsWhatTheSyntaxSays) {
    const struct {
        std::string source, found_in, not_found_in;
    } cases[] = {
        {"ORA-0155[0-9].*corrupt", "x\nORA-01553: is corrupt\n", "ORA-01553\ncorrupt"},
        {"a|b", "a|b", "a"},
        {"ab?", "ab?", "ab"},
        {"^ab+c$", "abbc", "ac"},
        {"^b", "b\n", "a\nb"},
        {"a$", "b\na", "a\n"},
        {"^x*$", "", "y"},
        {"^(ab){2}$", "abab", "abb"},
        {"^a{2,}$", "aaa", "a"},
        {"^a{01,2}$", "aa", "aaa"},
        {"^a{255}$", std::string(255, 'a'), std::string(254, 'a')},
        {"^(a)$0(b)$1+$", "abb", "a$0b"},
        {R"(\.\[\]\*\+\{\}\(\)\^\$\\)", R"(.[]*+{}()^$\)", R"(x[]*+{}()^$\)"},
        {"[]a]", "]", "b"},
        {"[^]a]", "b", "]a\n"},
        {"[-a][a-]", "--", "-b"},
        {R"([\n])", R"(\)", "\n"},
        {"[[:digit]", ":", "1"},
        {"^.\xe9[\x80-\xff]$", "\xc3\xe9\xa0", "\xc3\xa9\xe9\xa0"},
        {"after", "before\0after"s, "aft\0er"s},
    };
    for (const auto& [source, found_in, not_found_in] : cases) {
        const std::optional<pattern> compiled = compile_pattern(source);
        ASSERT_TRUE(compiled) << source;
        EXPECT_TRUE(pattern_found(*compiled, found_in)) << source;
        EXPECT_FALSE(pattern_found(*compiled, not_found_in)) << source;
    }
}

TEST(Pattern, RefusesWhatBreaksTheSyntax) {
    for (const char* source :
         {"[a",    "[]",  "[^]",    "[z-a]",    "(a",     "a)",    ")(",  "*a",
          "(+a)",  "a**", "a{256}", "a{1,256}", "a{3,2}", "a{,2}", "a{",  "a{1",
          "a{-1}", "a}",  "a]",     "a^",       "$a",     "a\\",   "\\d", "((a{255}){255}){255}"}) {
        EXPECT_FALSE(compile_pattern(source)) << source;
    }
}
