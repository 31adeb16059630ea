#include "ui/ncurses_screen.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbhost/error.h"
#include "ui/key_sequences.h"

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

// How long a lone ESC waits for the rest of a sequence, unless the user
// set ESCDELAY: long enough for a sequence's bytes, which a terminal sends
// together, short enough that Esc closes a window at once.
constexpr int kEscapeDelayMs = 50;
// How long the bytes of an unknown sequence are waited for, once begun.
constexpr int kSequenceByteMs = 10;
constexpr std::size_t kLongestSequence = 16;

// The ncurses key code of `kind`, for the keys common sequences stand for.
int keyCode(Key::Kind kind) {
  switch (kind) {
    case Key::Home: return KEY_HOME;
    case Key::End: return KEY_END;
    case Key::PageUp: return KEY_PPAGE;
    case Key::PageDown: return KEY_NPAGE;
    case Key::Up: return KEY_UP;
    case Key::Down: return KEY_DOWN;
    case Key::Left: return KEY_LEFT;
    case Key::Right: return KEY_RIGHT;
    case Key::BackTab: return KEY_BTAB;
    default: return 0;
  }
}

// Teaches ncurses the common forms of the keys that the terminal's entry
// does not give, so that they arrive as keys however the terminal sends
// them. A form the entry binds to some other key (Find, Select) is left to
// it: readKey maps those keys too.
void defineCommonKeys() {
  for (const KeySequence& sequence : commonKeySequences()) {
    const std::string bytes = "\x1b" + std::string(sequence.afterEscape);
    if (key_defined(bytes.c_str()) == 0) define_key(bytes.c_str(), keyCode(sequence.kind));
  }
}

// True when input `fd` has ended: hung up, or readable with nothing to
// read (end of file). A terminal that is merely quiet is neither.
bool inputEnded(int fd) {
  pollfd input{fd, POLLIN, 0};
  if (::poll(&input, 1, 0) <= 0) return false;
  if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  int pending = 0;
  return (input.revents & POLLIN) && (::ioctl(fd, FIONREAD, &pending) != 0 || pending == 0);
}

}  // namespace

NcursesScreen::NcursesScreen() : NcursesScreen(Terminal{}) {}

NcursesScreen::NcursesScreen(const Terminal& terminal)
    : inputFd_(fileno(terminal.input)), keyWaitMs_(terminal.keyWaitMs) {
  useUtf8Locale();
  screen_ = newterm(terminal.type, terminal.output, terminal.input);
  if (screen_ == nullptr) throw Error("cannot show table windows: the terminal cannot be used (TERM?)");
  set_term(screen_);
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  defineCommonKeys();
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(kEscapeDelayMs);
  curs_set(0);
  timeout(keyWaitMs_);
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
  if (c == ERR) return inputEnded(inputFd_) ? Key{Key::Closed} : Key{};
  switch (c) {
    case '\t': return {Key::Tab};
    case KEY_BTAB: return {Key::BackTab};
    case KEY_UP: return {Key::Up};
    case KEY_DOWN: return {Key::Down};
    case KEY_PPAGE: return {Key::PageUp};
    case KEY_NPAGE: return {Key::PageDown};
    case KEY_HOME:
    case KEY_FIND:  // ESC [1~ where a terminal's entry names it so
    case KEY_A1: return {Key::Home};
    case KEY_END:
    case KEY_SELECT:  // ESC [4~
    case KEY_C1: return {Key::End};
    case KEY_A3: return {Key::PageUp};
    case KEY_C3: return {Key::PageDown};
    case KEY_LEFT: return {Key::Left};
    case KEY_RIGHT: return {Key::Right};
    case KEY_RESIZE: return {Key::Resize};
    case 27: return afterEscape();
    default: break;
  }
  if (c >= 32 && c < 127) return Key::character(static_cast<char32_t>(c));
  if (c > 0xFF) {
    if (const char* name = keyname(c)) return {modifiedKey(name)};
  }
  return {};
}

// ncurses gives an ESC alone when nothing followed it within the escape
// delay, or when what followed forms no key it knows; those bytes are then
// next in its input, and are read here as one sequence.
Key NcursesScreen::afterEscape() {
  timeout(0);
  int c = getch();
  std::string sequence;
  if (c == '[' || c == 'O') {
    sequence += static_cast<char>(c);
    timeout(kSequenceByteMs);
    while (!sequenceDone(sequence) && sequence.size() < kLongestSequence && (c = getch()) != ERR) {
      if (c > 0xFF) {  // a key of its own: the sequence broke off before it
        ungetch(c);
        break;
      }
      sequence += static_cast<char>(c);
    }
  } else if (c != ERR) {
    ungetch(c);  // Esc, then another key
  }
  timeout(keyWaitMs_);
  if (sequence.empty()) return {Key::Escape};
  return decodeSequence(sequence);
}

}  // namespace dbhost::ui
