// A text as one word of a POSIX shell's command line, for the commands that
// messages suggest: a user pastes them, and a server's address holds '&'
// and '?', which the shell would read as its own.
#pragma once

#include <string>
#include <string_view>

namespace dbhost {

// `text` as it is when every character of it is one the shell passes on
// unread (letters, digits and @%+=:,./_-), and it is not empty; otherwise
// in single quotes, a quote in it written '\''.
inline std::string shellWord(std::string_view text) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
  };
  bool quote = text.empty();
  for (const char c : text) quote = quote || !plain(c);
  if (!quote) return std::string(text);
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace dbhost
