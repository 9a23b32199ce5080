// Every control sequence the terminal front end writes, and the pieces of the
// ones it reads back, each named once. Those with numbers are formats for
// std::snprintf.
#pragma once

#include <array>
#include <algorithm>
#include <cstddef>

namespace starburst::terminal::seq {

// The introducers, as macros only so that the strings below join them.
#define STARBURST_ESC "\x1b"
#define STARBURST_CSI STARBURST_ESC "["
#define STARBURST_OSC STARBURST_ESC "]"
#define STARBURST_DCS STARBURST_ESC "P"
#define STARBURST_APC STARBURST_ESC "_"
#define STARBURST_ST STARBURST_ESC "\\"

inline constexpr char kEsc = '\x1b';
// Ends a control string (DCS, OSC, APC).
inline constexpr char kStringTerminator[] = STARBURST_ST;

// The screen and the cursor.
inline constexpr char kResetAttributes[] = STARBURST_CSI "0m";
inline constexpr char kClearScreen[] = STARBURST_CSI "2J";
inline constexpr char kEraseLine[] = STARBURST_CSI "2K";
inline constexpr char kCursorUp[] = STARBURST_CSI "1A";
inline constexpr char kCursorHome[] = STARBURST_CSI "H";
inline constexpr char kCursorRight[] = STARBURST_CSI "C";
inline constexpr char kCursorRightBy[] = STARBURST_CSI "%dC";       // columns
inline constexpr char kCursorTo[] = STARBURST_CSI "%d;%dH";         // row, column from 1
inline constexpr char kAlternateScreen[] = STARBURST_CSI "?1049h";
inline constexpr char kMainScreen[] = STARBURST_CSI "?1049l";
inline constexpr char kHideCursor[] = STARBURST_CSI "?25l";
inline constexpr char kShowCursor[] = STARBURST_CSI "?25h";
// The window title: pushed onto the terminal's stack of titles and popped
// again (terminals without the stack ignore both), and set (OSC 2).
inline constexpr char kPushTitle[] = STARBURST_CSI "22;0t";
inline constexpr char kPopTitle[] = STARBURST_CSI "23;0t";
inline constexpr char kTitleStart[] = STARBURST_OSC "2;";
// Synchronized output: the terminal shows a frame only once it is whole.
inline constexpr char kBeginFrame[] = STARBURST_CSI "?2026h";
inline constexpr char kEndFrame[] = STARBURST_CSI "?2026l";

// Colours (SGR): 38 a foreground, 48 a background; then the levels.
inline constexpr char kTrueColour[] = STARBURST_CSI "%d;2;%d;%d;%dm";  // layer, r, g, b
inline constexpr char k256Colour[] = STARBURST_CSI "%d;5;%dm";         // layer, index
inline constexpr char kAnsiColour[] = STARBURST_CSI "%dm";             // 30-37, 40-47, 90-107

// What the terminal is asked at start-up.
inline constexpr char kProbeColour[] = STARBURST_CSI "38;2;1;2;3m";
inline constexpr char kAskAttributes[] = STARBURST_DCS "$qm" STARBURST_ST;  // DECRQSS of SGR
// The largest sixel graphic the terminal can be made to draw: its limit,
// not the window's size now (the picture grows with the window).
inline constexpr char kAskSixelSize[] = STARBURST_CSI "?2;4;0S";
inline constexpr char kAskSynchronized[] = STARBURST_CSI "?2026$p";       // DECRQM
inline constexpr char kAskDevice[] = STARBURST_CSI "c";                   // primary attributes
inline constexpr char kAskTerminal[] = STARBURST_CSI ">c";  // secondary attributes: which terminal

// A sixel image of width by height, its pixels covering what is behind.
inline constexpr char kSixelStart[] = STARBURST_DCS "0;1;0q\"1;1;%d;%d";

// Kitty's graphics: each command is an APC string starting with G.
inline constexpr char kKittyStart[] = STARBURST_APC "G";
inline constexpr char kKittyTransmit[] =  // width, height, id, more
    STARBURST_APC "Ga=t,f=24,o=z,s=%d,v=%d,i=%d,q=2,m=%d;";
inline constexpr char kKittyChunk[] = STARBURST_APC "Gm=%d,q=2;";  // more
inline constexpr char kKittyEdit[] =  // x, y, width, height, id
    STARBURST_APC "Ga=f,r=1,f=24,o=z,x=%d,y=%d,s=%d,v=%d,i=%d,q=2;";
inline constexpr char kKittyPlace[] = STARBURST_APC "Ga=p,i=%d,p=1,q=2,C=1" STARBURST_ST;  // id
inline constexpr char kKittyUnplace[] = STARBURST_APC "Ga=d,d=i,i=%d,p=1,q=2" STARBURST_ST;
inline constexpr char kKittyFree[] = STARBURST_APC "Ga=d,d=I,i=%d,q=2" STARBURST_ST;  // id
// An empty last chunk, which ends a transfer cut short.
inline constexpr char kKittyEndTransfer[] = STARBURST_APC "Gm=0,q=2;" STARBURST_ST;

// Sequences written one after the other, as one string.
template <std::size_t... N>
constexpr std::array<char, (N + ...) - sizeof...(N) + 1> Join(const char (&... parts)[N]) {
  std::array<char, (N + ...) - sizeof...(N) + 1> out{};
  std::size_t at = 0;
  ((std::copy(parts, parts + N - 1, out.begin() + at), at += N - 1), ...);
  return out;
}

// Setting the screen up again where it stayed ours: the alternate screen
// cleared, no cursor.
inline constexpr auto kDrawScreen =
    Join(kAlternateScreen, kHideCursor, kResetAttributes, kClearScreen);
// Taking the screen: the title kept, and the screen set up.
inline constexpr auto kTakeScreen =
    Join(kPushTitle, kAlternateScreen, kHideCursor, kResetAttributes, kClearScreen);
// Giving it back, on every way out. It ends a frame held by synchronized
// output too, in case the way out cut one short; terminals without the mode
// ignore it.
// The picture is cleared first, for a terminal without the alternate screen
// (GNU screen with altscreen off), where the shell would write into it.
inline constexpr auto kGiveBack = Join(kEndFrame, kResetAttributes, kClearScreen, kCursorHome,
                                       kShowCursor, kMainScreen, kPopTitle);
// Giving back a terminal that has no stack of titles and no synchronized
// output (the Linux console), which would show what it does not know.
inline constexpr auto kGiveBackPlain =
    Join(kResetAttributes, kClearScreen, kCursorHome, kShowCursor, kMainScreen);
// Erasing the line above the cursor, and staying there.
inline constexpr auto kEraseLineAbove = Join("\r", kCursorUp, kEraseLine);

#undef STARBURST_ESC
#undef STARBURST_CSI
#undef STARBURST_OSC
#undef STARBURST_DCS
#undef STARBURST_APC
#undef STARBURST_ST

}  // namespace starburst::terminal::seq
