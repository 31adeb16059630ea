// The escape sequences terminals send for the keys the windows use.
//
// A key such as Home reaches a program as bytes: ESC and a few more. Which
// bytes depends on the terminal and its mode, and not always as its terminfo
// entry says: inside tmux a program may run under TERM=xterm-256color and
// get ESC [ 1 ~ for Home where xterm's entry says ESC O H. So the windows
// know the common forms of every key they use beside the entry's own, and
// read any other sequence whole so that its bytes are never taken for Esc
// and a few characters.
//
// Forms: CSI, ESC [ parameters final ("ESC [5~", "ESC [1;5H" for
// Ctrl-Home, which the windows take as Home), and SS3, ESC O final
// ("ESC OH"). The functions here take the bytes after the ESC.
#pragma once

#include <span>
#include <string_view>

#include "ui/screen.h"

namespace dbhost::ui {

struct KeySequence {
  std::string_view afterEscape;  // "[1~"
  Key::Kind kind;                // Key::Home
};

// The common forms of the keys the windows use, under xterm, screen, tmux,
// rxvt and the Linux console: Home ([1~ [7~ [H OH), End ([4~ [8~ [F OF),
// PgUp ([5~), PgDn ([6~), the arrows ([A OA ...) and Shift-Tab ([Z).
std::span<const KeySequence> commonKeySequences();

// True when `afterEscape` needs no more bytes: a whole CSI or SS3 sequence,
// or bytes that cannot become one (then the sequence is over, malformed).
// False for "", "[" and "[1;5", which go on.
bool sequenceDone(std::string_view afterEscape);

// The key that the whole sequence `afterEscape` stands for, modifiers aside;
// Key::None for a sequence the windows have no use for (F1, Insert, a
// malformed one), which is then ignored.
Key decodeSequence(std::string_view afterEscape);

// The key of a modified key by its terminfo name ("kHOM5", Ctrl-Home, is
// Home; "kUP3" is Up), as ncurses names the keys of a terminal's extended
// entries; Key::None for another name.
Key::Kind modifiedKey(std::string_view terminfoName);

}  // namespace dbhost::ui
