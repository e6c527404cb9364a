// Ed-style regular expressions over bytes, searched in time linear in the subject.
//
//   c        an ordinary byte; "|" and "?" are ordinary
//   \c       one of . [ ] * + { } ( ) ^ $ \ as an ordinary byte
//   .        any byte but newline
//   [set]    one byte of the set, with ranges; "]" may come first, "-" first or last
//   [^set]   one byte that is neither in the set nor a newline
//   (p)      a group; a "$" and a digit directly after it change nothing
//   * + {m} {m,} {m,u}   repeat the byte, set or group before; counts are below 256
//   ^ $      first and last in the pattern: the start and the end of the whole subject
#pragma once

#include <memory>
#include <optional>
#include <string_view>

struct compiled_pattern;

struct pattern {
    std::shared_ptr<const compiled_pattern> compiled;
};

// None when `source` uses a special character in any other way, or is too large to compile.
std::optional<pattern> compile_pattern(std::string_view source);

// Whether the pattern matches anywhere in `subject`.
bool pattern_found(const pattern& wanted, std::string_view subject);
