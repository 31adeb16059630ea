// The terminal as a Screen, through ncursesw. The only code that draws on
// the terminal or reads its keys.
#pragma once

#include <string_view>

#include "ui/screen.h"

struct screen;  // ncurses' SCREEN

namespace dbhost::ui {

class NcursesScreen : public Screen {
 public:
  // Takes over the terminal of standard input and output: UTF-8 (the
  // user's locale, else C.UTF-8), keys unbuffered and unechoed, cursor
  // hidden. Throws dbhost::Error when the terminal cannot be used.
  NcursesScreen();
  // Gives the terminal back as it was.
  ~NcursesScreen() override;
  NcursesScreen(const NcursesScreen&) = delete;
  NcursesScreen& operator=(const NcursesScreen&) = delete;

  int rows() const override;
  int cols() const override;
  void clear() override;
  void put(int row, int col, std::string_view text, Attr attr) override;
  void refresh() override;
  // Waits up to a quarter of a second for a key. Key::Closed when input
  // has ended.
  Key readKey() override;

 private:
  struct screen* screen_ = nullptr;
};

}  // namespace dbhost::ui
