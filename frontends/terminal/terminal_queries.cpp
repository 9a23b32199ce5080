#include "frontends/terminal/terminal_queries.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "frontends/terminal/sequences.h"

namespace starburst::terminal {
namespace {

// The numbers of a parameter string such as "2;0;1000;780"; an empty one
// counts as 0. Numbers of more than six digits are clamped.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> out;
  int value = 0;
  bool any = false;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = value > 99999 ? 999999 : value * 10 + (c - '0');
      any = true;
    } else {
      out.push_back(value);
      value = 0;
      any = false;
    }
  }
  if (any || !params.empty()) out.push_back(value);
  return out;
}

// Whether the text of an SGR read-back holds the probe colour as a direct
// colour, in either the colon or the semicolon form.
bool KeepsProbeColour(std::string_view sgr) {
  std::string normal;
  for (char c : sgr) {
    const char d = c == ':' ? ';' : c;
    // "38:2::1:2:3" names an empty colour space; drop the empty field.
    if (d == ';' && !normal.empty() && normal.back() == ';') continue;
    normal += d;
  }
  return normal.find("38;2;1;2;3") != std::string::npos;
}

// Notes one CSI reply "ESC [ ? params [$] final"; false when it is no reply
// to a query of ours.
bool NoteControlReply(std::string_view params, bool dollar, char final,
                      TerminalAnswers& answers) {
  const std::vector<int> n = Numbers(params);
  if (final == 'c' && !dollar) {
    for (std::size_t i = 1; i < n.size(); ++i) answers.sixel = answers.sixel || n[i] == 4;
    answers.complete = true;
    return true;
  }
  if (final == 'S' && !dollar) {
    // Item 2 (sixel graphics geometry), status 0 (success), width, height.
    if (n.size() >= 4 && n[0] == 2 && n[1] == 0 && n[2] > 0 && n[3] > 0) {
      answers.graphicLimit = GraphicLimit{n[2], n[3]};
    }
    return true;
  }
  if (final == 'y' && dollar) {
    // 1: set, 2: reset; 0: unknown, 3 and 4: permanently so.
    if (n.size() >= 2 && n[0] == 2026) {
      answers.synchronizedOutput = n[1] == 1 || n[1] == 2;
    }
    return true;
  }
  return false;
}

}  // namespace

std::string QueryText(const Queries& ask) {
  std::string text;
  if (ask.colour) {
    // A colour and its read-back: a terminal that keeps 24-bit colour gives
    // the three levels back, one that maps colours to a palette does not.
    text += seq::kProbeColour;
    text += seq::kAskAttributes;
    text += seq::kResetAttributes;
  }
  if (ask.sixelSize) text += seq::kAskSixelSize;
  if (ask.synchronized) text += seq::kAskSynchronized;
  if (ask.terminal) text += seq::kAskTerminal;
  text += seq::kAskDevice;
  return text;
}

bool TakeReplies(std::string& text, TerminalAnswers& answers) {
  std::string rest;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != seq::kEsc || i + 1 >= text.size()) {
      rest += text[i++];
      continue;
    }
    if (text[i + 1] == '[' && i + 2 < text.size() && text[i + 2] == '?') {
      // ESC [ ? digits and semicolons, an optional '$', a final byte.
      std::size_t j = i + 3;
      while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) ++j;
      const std::string_view params(text.data() + i + 3, j - (i + 3));
      bool dollar = false;
      if (j < text.size() && text[j] == '$') dollar = true, ++j;
      if (j >= text.size()) {
        rest.append(text, i, std::string::npos);  // still arriving
        break;
      }
      if (NoteControlReply(params, dollar, text[j], answers)) {
        i = j + 1;
        continue;
      }
    } else if (text[i + 1] == '[' && i + 2 < text.size() && text[i + 2] == '>') {
      // The secondary attributes: ESC [ > kind ; version ; ... c.
      std::size_t j = i + 3;
      while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) ++j;
      if (j >= text.size()) {
        rest.append(text, i, std::string::npos);  // still arriving
        break;
      }
      if (text[j] == 'c') {
        const std::vector<int> n = Numbers(std::string_view(text.data() + i + 3, j - (i + 3)));
        answers.gnuScreen = !n.empty() && n[0] == 83;
        i = j + 1;
        continue;
      }
    } else if (text[i + 1] == 'P') {
      // A device control string up to ESC \: the colour read-back is
      // "ESC P 1 $ r <attributes> m ESC \", a refusal "ESC P 0 $ r ESC \".
      const std::size_t end = text.find(seq::kStringTerminator, i + 2);
      if (end == std::string::npos) {
        rest.append(text, i, std::string::npos);
        break;
      }
      const std::string_view body(text.data() + i + 2, end - (i + 2));
      if (body.substr(0, 3) == "1$r") answers.trueColour = KeepsProbeColour(body.substr(3));
      i = end + 2;
      continue;
    }
    rest += text[i++];
  }
  text = std::move(rest);
  return answers.complete;
}

}  // namespace starburst::terminal
