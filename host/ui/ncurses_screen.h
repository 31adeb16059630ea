// The terminal as a Screen, through ncursesw. The only code that draws on
// the terminal or reads its keys.
#pragma once

#include <cstdio>
#include <string_view>

#include "ui/screen.h"

struct screen;  // ncurses' SCREEN

namespace dbhost::ui {

class NcursesScreen : public Screen {
 public:
  struct Terminal {
    const char* type = nullptr;  // the terminfo entry; nullptr: $TERM
    FILE* output = stdout;
    FILE* input = stdin;
    int keyWaitMs = 250;  // how long readKey waits for a key
  };

  // Takes over the terminal of standard input and output: UTF-8 (the
  // user's locale, else C.UTF-8), keys unbuffered and unechoed, cursor
  // hidden. Throws dbhost::Error when the terminal cannot be used.
  NcursesScreen();
  // The same on `terminal`'s streams (tests feed keys through a pipe).
  explicit NcursesScreen(const Terminal& terminal);
  // Gives the terminal back as it was.
  ~NcursesScreen() override;
  NcursesScreen(const NcursesScreen&) = delete;
  NcursesScreen& operator=(const NcursesScreen&) = delete;

  int rows() const override;
  int cols() const override;
  void clear() override;
  void put(int row, int col, std::string_view text, Attr attr) override;
  void refresh() override;
  // Waits up to a quarter of a second (Terminal::keyWaitMs) for a key. Key::Closed when input
  // has ended. A key arrives whole in the terminal entry's form or in a
  // common one (key_sequences.h); Esc alone is Key::Escape after a short
  // delay (50 ms, or $ESCDELAY); a sequence of a key the windows do not
  // use is read whole and gives Key::None.
  Key readKey() override;

 private:
  Key afterEscape();  // the key of what follows an ESC

  struct screen* screen_ = nullptr;
  int inputFd_;
  int keyWaitMs_;
};

}  // namespace dbhost::ui
