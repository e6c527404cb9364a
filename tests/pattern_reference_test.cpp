// Holds the translation to RE2 against a plain backtracking matcher that shares nothing with it.
// --gtest_repeat goes on with new cases.

#include <gtest/gtest.h>

#include <bitset>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/pattern.h"

namespace {

struct item {
    std::bitset<256> bytes;
    std::optional<std::vector<item>> group;
    int least = 1;
    int most = 1;
};

struct syntax_error {};

struct parser {
    std::string_view source;
    std::size_t at = 0;

    int peek(std::size_t ahead = 0) const {
        return at + ahead < source.size() ? static_cast<unsigned char>(source[at + ahead]) : -1;
    }
    bool accept(int byte) { return peek() == byte && ++at != 0; }
    static void require(bool condition) {
        if (!condition) {
            throw syntax_error{};
        }
    }
    std::size_t next() {
        require(peek() >= 0);
        return static_cast<unsigned char>(source[at++]);
    }
    bool at_special() const {
        return peek() > 0 &&
               std::string_view(".[]*+{}()^$\\").find(source[at]) != std::string_view::npos;
    }

    int number() {
        require(std::isdigit(peek()) != 0);
        int value = 0;
        while (std::isdigit(peek()) != 0) {
            value = value * 10 + static_cast<int>(next()) - '0';
            require(value < 256);
        }
        return value;
    }

    std::bitset<256> set() {
        const bool negated = accept('^');
        std::bitset<256> bytes;
        std::size_t last = next();
        bytes.set(last);
        while (!accept(']')) {
            const bool range = peek(1) != ']' && accept('-');
            const std::size_t byte = next();
            require(!range || last <= byte);
            for (std::size_t member = range ? last : byte; member <= byte; ++member) {
                bytes.set(member);
            }
            last = byte;
        }
        return negated ? bytes.flip().reset('\n') : bytes;
    }

    item unit() {
        item result;
        if (accept('(')) {
            result.group = sequence();
            require(accept(')'));
            at += peek() == '$' && std::isdigit(peek(1)) != 0 ? 2U : 0U;
        } else if (accept('[')) {
            result.bytes = set();
        } else if (accept('.')) {
            result.bytes.set().reset('\n');
        } else {
            require(accept('\\') ? at_special() : !at_special());
            result.bytes.set(next());
        }
        return result;
    }

    std::vector<item> sequence() {
        std::vector<item> items;
        while (peek() != -1 && peek() != ')' && peek() != '$') {
            item& last = items.emplace_back(unit());
            if (peek() == '*' || peek() == '+') {
                last.least = next() == '*' ? 0 : 1;
                last.most = INT_MAX;
            } else if (accept('{')) {
                last.least = last.most = number();
                if (accept(',')) {
                    last.most = peek() == '}' ? INT_MAX : number();
                }
                require(accept('}') && last.least <= last.most);
            }
        }
        return items;
    }
};

using continuation = std::function<bool(std::string_view)>;

// Whether `items` from `index` on, that one having matched `count` times, and then `then` match.
bool match(const std::vector<item>& items, std::size_t index, int count, std::string_view text,
           const continuation& then) {
    if (index == items.size()) {
        return then(text);
    }
    const item& wanted = items[index];
    if (count >= wanted.least && match(items, index + 1, 0, text, then)) {
        return true;
    }
    if (count == wanted.most) {
        return false;
    }
    const continuation again = [&](std::string_view rest) {
        // What has matched nothing once can do so as often as is still needed.
        return rest.size() == text.size() ? match(items, index + 1, 0, rest, then)
                                          : match(items, index, count + 1, rest, then);
    };
    if (wanted.group) {
        return match(*wanted.group, 0, 0, text, again);
    }
    return !text.empty() && wanted.bytes[static_cast<unsigned char>(text[0])] &&
           again(text.substr(1));
}

// None when the pattern is malformed.
std::optional<bool> reference_search(std::string_view source, std::string_view subject) try {
    parser input{source};
    const bool from_start = input.accept('^');
    const std::vector<item> items = input.sequence();
    const bool to_end = input.accept('$');
    parser::require(input.peek() == -1);

    for (std::size_t start = 0; start <= (from_start ? 0 : subject.size()); ++start) {
        if (match(items, 0, 0, subject.substr(start),
                  [&](std::string_view rest) { return !to_end || rest.empty(); })) {
            return true;
        }
    }
    return false;
} catch (const syntax_error&) {
    return std::nullopt;
}

std::string random_text(const std::vector<std::string>& pieces, unsigned most) {
    static std::mt19937 random(1);
    std::string text;
    for (auto count = random() % (most + 1); count > 0; --count) {
        text += pieces[random() % pieces.size()];
    }
    return text;
}

TEST(Pattern, AgreesWithABacktrackingMatcher) {
    const std::string nul(1, '\0');
    const std::vector<std::string> bytes = {"a", "a",  "b", "b", "A",  "-",    "]",    "|",
                                            "?", "\\", "^", "$", "\n", "\xe9", "\xc9", nul};
    std::vector<std::string> syntax = {"(",     "(", ")", ")", "(a", "b)",  "[",   "[^",
                                       "[a",    ".", "*", "*", "+",  "$1",  "{2}", "{1,}",
                                       "{0,2}", "{", "}", ",", "a]", "[Aa]"};
    syntax.insert(syntax.end(), bytes.begin(), bytes.end());

    int found = 0;
    for (int round = 0; round < 50000; ++round) {
        const std::string source = random_text(syntax, 7);
        const std::optional<pattern> compiled = compile_pattern(source);
        ASSERT_EQ(compiled.has_value(), reference_search(source, "").has_value())
            << testing::PrintToString(source);
        for (int attempt = 0; compiled && attempt < 20; ++attempt) {
            const std::string subject = random_text(bytes, 6);
            const bool is_found = pattern_found(*compiled, subject);
            ASSERT_EQ(is_found, reference_search(source, subject))
                << testing::PrintToString(source) << " in " << testing::PrintToString(subject);
            found += is_found && !source.empty() ? 1 : 0;
        }
    }
    EXPECT_GT(found, 10000) << "too few of the cases match to show anything";
}

}  // namespace
