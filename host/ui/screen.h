// The screen that table windows draw on: a grid of character cells and a
// source of keys. NcursesScreen is the terminal; tests use a fake, so that
// the windows' logic runs without a terminal.
#pragma once

#include <string_view>

namespace dbhost::ui {

// How a piece of text is shown. The terminal maps each to its attributes.
enum class Attr { Normal, Title, Heading, Help, Status, Warning };

struct Key {
  enum Kind {
    None,     // no key within the screen's short wait (time to poll)
    Char,     // a printable character: `ch`
    Tab,
    BackTab,  // Shift-Tab
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
    Left,
    Right,
    Escape,
    Resize,  // the screen changed its size
    Closed,  // no more keys will come (input ended)
  };
  Kind kind = None;
  char32_t ch = 0;

  static Key character(char32_t c) { return {Char, c}; }
  friend bool operator==(const Key&, const Key&) = default;
};

class Screen {
 public:
  virtual ~Screen() = default;

  // The size in character cells.
  virtual int rows() const = 0;
  virtual int cols() const = 0;

  // Blanks the whole screen.
  virtual void clear() = 0;

  // Writes `text` from cell (row, col) on.
  // REQUIRES: 0 <= row < rows(), 0 <= col, col + displayWidth(text) <= cols(),
  // `text` is printable (see text_width.h) and holds no line break.
  virtual void put(int row, int col, std::string_view text, Attr attr) = 0;

  // Makes what was drawn visible.
  virtual void refresh() = 0;

  // The next key, waiting a short while at most: Key::None when none came.
  virtual Key readKey() = 0;
};

}  // namespace dbhost::ui
