/*
 * Turns the bytes that follow an ESC into the keys the windows use. A caller gathers bytes one at
 * a time, asking sequenceDone after each whether to go on, then hands the whole to decodeSequence,
 * which drops modifiers and yields None for anything malformed. The table of plain forms and the
 * lookup by terminfo name serve keys that ncurses recognises itself. Nothing here keeps state
 * between calls.
 */
#include "ui/key_sequences.h"

#include <charconv>
#include <utility>

namespace dbhost::ui {

namespace {

// Whole sequences, matched exactly once registered with ncurses. byFinal and byNumber repeat these
// meanings for decodeSequence, so the two must be kept in step.
constexpr KeySequence kCommon[] = {
    {"[1~", Key::Home},     {"[7~", Key::Home},     {"[H", Key::Home},  {"OH", Key::Home},
    {"[4~", Key::End},      {"[8~", Key::End},      {"[F", Key::End},   {"OF", Key::End},
    {"[5~", Key::PageUp},   {"[6~", Key::PageDown}, {"[A", Key::Up},    {"OA", Key::Up},
    {"[B", Key::Down},      {"OB", Key::Down},      {"[C", Key::Right}, {"OC", Key::Right},
    {"[D", Key::Left},      {"OD", Key::Left},      {"[Z", Key::BackTab},
};

bool isParameter(char c) { return c >= 0x20 && c <= 0x3F; }  // digits, ';', intermediates
bool isFinal(char c) { return c >= 0x40 && c <= 0x7E; }

// The key of a cursor or editing key's final byte ("A" Up, "H" Home).
Key::Kind byFinal(char final) {
  switch (final) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    case 'H': return Key::Home;
    case 'F': return Key::End;
    case 'Z': return Key::BackTab;
    default: return Key::None;
  }
}

// The key of "ESC [ n ~" by its first parameter n.
Key::Kind byNumber(int n) {
  switch (n) {
    case 1:
    case 7: return Key::Home;
    case 4:
    case 8: return Key::End;
    case 5: return Key::PageUp;
    case 6: return Key::PageDown;
    default: return Key::None;
  }
}

}  // namespace

std::span<const KeySequence> commonKeySequences() { return kCommon; }

bool sequenceDone(std::string_view afterEscape) {
  if (afterEscape.empty()) return false;
  if (afterEscape[0] == 'O') return afterEscape.size() >= 2;
  if (afterEscape[0] != '[') return true;
  if (afterEscape.size() == 1) return false;
  const char last = afterEscape.back();
  // Looking at the last byte is enough only because callers ask after every byte added;
  // decodeSequence checks the earlier ones again.
  return !isParameter(last);  // a final byte ends it; anything else breaks it off
}

Key decodeSequence(std::string_view afterEscape) {
  // A single byte such as "x" counts as done but names no key; the size test also keeps the substr
  // length below from wrapping.
  if (!sequenceDone(afterEscape) || afterEscape.size() < 2) return {};
  const char final = afterEscape.back();
  if (!isFinal(final)) return {};
  if (afterEscape[0] == 'O') return afterEscape.size() == 2 ? Key{byFinal(final)} : Key{};
  if (afterEscape[0] != '[') return {};
  const std::string_view parameters = afterEscape.substr(1, afterEscape.size() - 2);
  for (char c : parameters) {
    if (!isParameter(c)) return {};
  }
  // Parameters of a letter-ended sequence are ignored: "[1;5H" ends in H and so is Home.
  if (final != '~') return {byFinal(final)};
  int first = 0;
  const auto [end, failed] = std::from_chars(parameters.data(), parameters.data() + parameters.size(), first);
  // The number must run to the end or to a ';': "[5;3~" stops at the ';' with 5, PageUp. "[~" has
  // no digits, fails to parse and gives None.
  if (failed != std::errc() || (end != parameters.data() + parameters.size() && *end != ';')) return {};
  return {byNumber(first)};
}

Key::Kind modifiedKey(std::string_view terminfoName) {
  static constexpr std::pair<std::string_view, Key::Kind> kNames[] = {
      {"kHOM", Key::Home}, {"kEND", Key::End},  {"kPRV", Key::PageUp}, {"kNXT", Key::PageDown},
      {"kUP", Key::Up},    {"kDN", Key::Down},  {"kLFT", Key::Left},   {"kRIT", Key::Right},
  };
  for (const auto& [name, kind] : kNames) {
    // Exactly one modifier digit must follow the name: "kHOM5" is 4 + 1 characters ending in '5',
    // so Home, while a bare "kHOM" or "kHOM9" is passed over.
    if (terminfoName.size() == name.size() + 1 && terminfoName.starts_with(name) && terminfoName.back() >= '2' &&
        terminfoName.back() <= '8') {
      return kind;
    }
  }
  return Key::None;
}

}  // namespace dbhost::ui
