/*
 * Checks how the bytes after an ESC become a key, with plain strings and no terminal. One function
 * tells when enough bytes have come, one names the key they stand for, and a third names it from a
 * terminfo capability name. The forms the code lists as common are checked against the first two,
 * then literal sequences cover modifiers, unused keys, damaged input and input cut short.
 */
#include "ui/key_sequences.h"

#include <gtest/gtest.h>

namespace dbhost::ui {
namespace {

TEST(KeySequences, EveryCommonFormIsItsKey) {
  for (const KeySequence& form : commonKeySequences()) {
    EXPECT_TRUE(sequenceDone(form.afterEscape)) << form.afterEscape;
    EXPECT_EQ(decodeSequence(form.afterEscape), Key{form.kind}) << form.afterEscape;
  }
}

// What terminals send, by the bytes after ESC: the entries' forms and the
// others, with modifiers, and sequences of keys the windows do not use.
TEST(KeySequences, DecodesWhatTerminalsSend) {
  // A modifier is dropped: "[1;5H" must equal a plain Home. Key::None is the answer both for a
  // real key left unused ("[2~") and for a malformed sequence ("[x1~").
  struct Case {
    const char* afterEscape;
    Key::Kind kind;
  };
  const Case cases[] = {
      {"[1~", Key::Home},      {"OH", Key::Home},      {"[H", Key::Home},      {"[7~", Key::Home},
      {"[1;5H", Key::Home},    {"[1;2~", Key::Home},   {"[4~", Key::End},      {"OF", Key::End},
      {"[F", Key::End},        {"[8~", Key::End},      {"[1;5F", Key::End},    {"[5~", Key::PageUp},
      {"[5;3~", Key::PageUp},  {"[6~", Key::PageDown}, {"OA", Key::Up},        {"[A", Key::Up},
      {"[1;2A", Key::Up},      {"OB", Key::Down},      {"[C", Key::Right},     {"OD", Key::Left},
      {"[Z", Key::BackTab},    {"[2~", Key::None},     {"[3~", Key::None},     {"OP", Key::None},
      {"[15~", Key::None},     {"[[A", Key::None},     {"[200~", Key::None},   {"[?1;2c", Key::None},
      {"[1\x01", Key::None},   {"[x1~", Key::None},    {"O5H", Key::None},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeSequence(c.afterEscape), Key{c.kind}) << c.afterEscape;
}

TEST(KeySequences, KnowsWhenASequenceIsWhole) {
  for (const char* going : {"", "[", "[1", "[1;", "[1;5", "O"}) EXPECT_FALSE(sequenceDone(going)) << going;
  // A control byte ends a sequence too, so "[1\x01" is whole here and decodes to no key above; a
  // reader is not left waiting for a final byte.
  for (const char* done : {"[A", "[1~", "[1;5H", "OH", "[[", "[1\x01", "x"}) EXPECT_TRUE(sequenceDone(done)) << done;
  EXPECT_EQ(decodeSequence("[1;5"), Key{}) << "a sequence cut short is no key";
}

TEST(KeySequences, ModifiedKeysByTheirTerminfoNames) {
  EXPECT_EQ(modifiedKey("kHOM5"), Key::Home);
  EXPECT_EQ(modifiedKey("kEND3"), Key::End);
  EXPECT_EQ(modifiedKey("kNXT5"), Key::PageDown);
  EXPECT_EQ(modifiedKey("kUP2"), Key::Up);
  EXPECT_EQ(modifiedKey("kRIT7"), Key::Right);
  // Each breaks the pattern differently: "kHOM" has no modifier digit, "kDC5" is a key not used,
  // and "kUP9" has a digit that is refused.
  for (const char* other : {"kHOM", "kDC5", "kf13", "KEY_F(13)", "kUP9", ""}) {
    EXPECT_EQ(modifiedKey(other), Key::None) << other;
  }
}

}  // namespace
}  // namespace dbhost::ui
