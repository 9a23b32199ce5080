// What a terminal tells about itself when asked at start-up: the largest
// sixel graphic it draws (XTSMGRAPHICS), whether it keeps 24-bit colours (a
// colour set and read back with DECRQSS), whether it holds a frame until it
// is complete (synchronized output, DECRQM mode 2026), which terminal it is
// (secondary device attributes; GNU screen says 83) and whether it draws
// sixel at all (primary device attributes). Terminals answer in the order
// asked, so the attributes query goes last: once its reply is in, every
// answer that will come has come.
#pragma once

#include <optional>
#include <string>

namespace starburst::terminal {

struct GraphicLimit {
  int wide = 0, high = 0;
  bool operator==(const GraphicLimit&) const = default;
};

struct TerminalAnswers {
  bool complete = false;  // the attributes reply, the last one asked, is in
  bool sixel = false;
  std::optional<GraphicLimit> graphicLimit;
  bool synchronizedOutput = false;
  bool trueColour = false;
  bool gnuScreen = false;  // the terminal is GNU screen
  bool operator==(const TerminalAnswers&) const = default;
};

// What to ask: a terminal is asked only what it can answer or ignore.
struct Queries {
  bool colour = true;        // the colour read-back (DECRQSS)
  bool sixelSize = true;     // XTSMGRAPHICS
  bool synchronized = true;  // DECRQM of mode 2026
  bool terminal = true;      // the secondary device attributes
};
// The queries, in the order their replies are read; the attributes query
// always goes last. The colour query sets a colour, asks for it back and
// resets the attributes.
std::string QueryText(const Queries& ask);

// Takes every whole reply out of `text` and notes it in `answers`. What is
// left is what the user typed meanwhile, and a reply still arriving at the
// end. Returns answers.complete.
bool TakeReplies(std::string& text, TerminalAnswers& answers);

}  // namespace starburst::terminal
