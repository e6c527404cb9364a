// Checks the ed-style syntax and translates it to RE2's.
//
// Not regexec: its time grows with the square of a large log text, and no heartbeat goes out while
// a probe is being judged.

#include "platform/pattern.h"

#include <re2/re2.h>

#include <charconv>
#include <string>

struct compiled_pattern {
    RE2 expression;

    compiled_pattern(const std::string& source, const RE2::Options& options)
        : expression(source, options) {}
};

namespace {

constexpr std::string_view special_characters = R"(.[]*+{}()^$\)";

// A count is below 256 exactly when it fits.
using repeat_count = unsigned char;

// Each of the following takes one construct off the front of `rest` and returns its translation,
// or none when it is malformed.
using translation = std::optional<std::string>;

bool take(std::string_view& rest, char wanted) {
    const bool there = rest.starts_with(wanted);
    rest.remove_prefix(there ? 1 : 0);
    return there;
}

unsigned char take_byte(std::string_view& rest) {
    const char byte = rest.front();
    rest.remove_prefix(1);
    return static_cast<unsigned char>(byte);
}

bool starts_special(std::string_view rest) {
    return rest.find_first_of(special_characters) == 0;
}

// Every ordinary byte is spelled in hexadecimal, so none can mean anything else to RE2.
std::string literal(unsigned char byte) {
    constexpr std::string_view digits = "0123456789abcdef";
    return {'\\', 'x', digits[byte / 16], digits[byte % 16]};
}

// After the "[".
translation take_set(std::string_view& rest) {
    std::string set = take(rest, '^') ? "[^\\n" : "[";
    const std::size_t end = rest.find(']', 1);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view members = rest.substr(0, end);
    rest.remove_prefix(end + 1);

    unsigned char previous = take_byte(members);
    set += literal(previous);
    while (!members.empty()) {
        if (members.size() > 1 && take(members, '-')) {
            set += literal(previous) + "-";  // RE2 refuses a range that runs backwards
        }
        previous = take_byte(members);
        set += literal(previous);
    }
    return set + "]";
}

translation take_single(std::string_view& rest) {
    if (take(rest, '.')) {
        return ".";
    }
    if (take(rest, '[')) {
        return take_set(rest);
    }
    const bool escaped = take(rest, '\\');
    if (escaped != starts_special(rest)) {
        return std::nullopt;
    }
    return literal(take_byte(rest));
}

translation take_count(std::string_view& rest) {
    repeat_count count = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
    if (error != std::errc()) {
        return std::nullopt;
    }
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return std::to_string(count);
}

// Empty when no repetition follows.
translation take_repetition(std::string_view& rest) {
    if (take(rest, '*')) {
        return "*";
    }
    if (take(rest, '+')) {
        return "+";
    }
    if (!take(rest, '{')) {
        return "";
    }
    const translation least = take_count(rest);
    const std::string comma = take(rest, ',') ? "," : "";
    const translation most = rest.starts_with('}') ? "" : take_count(rest);
    if (!least || !most || !take(rest, '}')) {
        return std::nullopt;
    }
    return "{" + *least + comma + *most + "}";  // RE2 refuses most < least
}

// After the ")".
translation take_group_end(std::string_view& rest) {
    if (rest.size() >= 2 && rest[0] == '$' && rest[1] >= '0' && rest[1] <= '9') {
        rest.remove_prefix(2);
    }
    return ")";
}

// Parentheses go over one for one, so RE2 refuses those that do not pair.
translation translate(std::string_view rest) {
    std::string result = take(rest, '^') ? "\\A" : "";
    while (!rest.empty() && rest != "$") {
        if (take(rest, '(')) {
            result += "(?:";
            continue;
        }
        const translation unit = take(rest, ')') ? take_group_end(rest) : take_single(rest);
        const translation repetition = take_repetition(rest);
        if (!unit || !repetition) {
            return std::nullopt;
        }
        result += *unit + *repetition;
    }
    return rest.empty() ? result : result + "\\z";
}

}  // namespace

std::optional<pattern> compile_pattern(std::string_view source) {
    const translation translated = translate(source);
    if (!translated) {
        return std::nullopt;
    }
    RE2::Options options(RE2::Latin1);
    options.set_log_errors(false);
    auto compiled = std::make_shared<const compiled_pattern>(*translated, options);
    if (!compiled->expression.ok()) {
        return std::nullopt;
    }
    return pattern{std::move(compiled)};
}

bool pattern_found(const pattern& wanted, std::string_view subject) {
    return RE2::PartialMatch({subject.data(), subject.size()}, wanted.compiled->expression);
}
