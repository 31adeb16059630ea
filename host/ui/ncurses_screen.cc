#include "ui/ncurses_screen.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbhost/error.h"

namespace dbhost::ui {

namespace {

// ncurses draws multibyte text only in a UTF-8 locale. Only the user's
// LC_CTYPE is changed, and only for the character type.
void useUtf8Locale() {
  const char* set = std::setlocale(LC_CTYPE, "");
  if (set == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

attr_t attributes(Attr attr) {
  switch (attr) {
    case Attr::Normal: return A_NORMAL;
    case Attr::Title: return A_REVERSE | A_BOLD;
    case Attr::Heading: return A_BOLD | A_UNDERLINE;
    case Attr::Help: return A_DIM;
    case Attr::Status: return A_REVERSE;
    case Attr::Warning: return A_BOLD;
  }
  return A_NORMAL;
}

// True when standard input has ended: hung up, or readable with nothing to
// read (end of file). A terminal that is merely quiet is neither.
bool inputEnded() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, 0) <= 0) return false;
  if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  int pending = 0;
  return (input.revents & POLLIN) && (::ioctl(STDIN_FILENO, FIONREAD, &pending) != 0 || pending == 0);
}

}  // namespace

NcursesScreen::NcursesScreen() {
  useUtf8Locale();
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) throw Error("cannot show table windows: the terminal cannot be used (TERM?)");
  set_term(screen_);
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  curs_set(0);
  timeout(250);
}

NcursesScreen::~NcursesScreen() {
  endwin();
  delscreen(screen_);
}

int NcursesScreen::rows() const { return getmaxy(stdscr); }
int NcursesScreen::cols() const { return getmaxx(stdscr); }

void NcursesScreen::clear() { erase(); }

void NcursesScreen::put(int row, int col, std::string_view text, Attr attr) {
  const std::string copy(text);
  attrset(attributes(attr));
  // Writing the screen's last cell cannot advance the cursor, so ncurses
  // reports an error although the text is drawn; that is not a failure.
  mvaddstr(row, col, copy.c_str());
  attrset(A_NORMAL);
}

void NcursesScreen::refresh() { ::refresh(); }

Key NcursesScreen::readKey() {
  const int c = getch();
  if (c == ERR) return inputEnded() ? Key{Key::Closed} : Key{};
  switch (c) {
    case '\t': return {Key::Tab};
    case KEY_BTAB: return {Key::BackTab};
    case KEY_UP: return {Key::Up};
    case KEY_DOWN: return {Key::Down};
    case KEY_PPAGE: return {Key::PageUp};
    case KEY_NPAGE: return {Key::PageDown};
    case KEY_HOME: return {Key::Home};
    case KEY_END: return {Key::End};
    case KEY_LEFT: return {Key::Left};
    case KEY_RIGHT: return {Key::Right};
    case KEY_RESIZE: return {Key::Resize};
    case 27: return {Key::Escape};
    default: break;
  }
  if (c >= 32 && c < 127) return Key::character(static_cast<char32_t>(c));
  return {};
}

}  // namespace dbhost::ui
