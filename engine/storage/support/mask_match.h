#pragma once
// Wildcard matching of names and of SQL LIKE patterns.

#include <string_view>

namespace korval {

// True when `text` matches `mask`.
//
// File mode: "*" matches any run of characters (there is no single-character
// wildcard). SQL mode: "%" matches any run and "_" exactly one character. A
// non-empty `escapeChar` (one character) makes the character after it in the
// mask literal; an escape character at the very end of the mask is itself
// literal. Letters compare without regard to case unless `caseSensitive`.
//
// A CP932 lead byte and its trail byte are one character, in the text and in
// the mask: "[余剰金]" does not end at the trail byte 0x5D of 剰, and "A"
// does not match the trail byte of "ア" (83 41). Trail bytes never fold.
//
// The matcher is iterative (a greedy scan that backtracks to the last run
// wildcard), so a long text cannot exhaust the stack.
bool MatchesMask(std::string_view text, std::string_view mask, bool sqlMode,
                 std::string_view escapeChar, bool caseSensitive) noexcept;

}  // namespace korval
