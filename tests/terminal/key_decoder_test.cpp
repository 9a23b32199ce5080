#include "frontends/terminal/key_decoder.h"
#include "machine/hardware/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace starburst {
namespace {

using Clock = KeyDecoder::Clock;
using std::chrono::milliseconds;

// The key texts that a run of byte chunks gives, each chunk arriving
// `apart` after the one before, and the lone-Esc wait then allowed to pass.
std::vector<KeyText> TextsOf(const std::vector<std::string>& chunks, milliseconds apart) {
  KeyDecoder decoder;
  std::vector<Keystroke> strokes;
  Clock::time_point t{};
  for (const std::string& chunk : chunks) {
    decoder.Expire(t, strokes);
    decoder.Feed(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size(), t, strokes);
    t += apart;
  }
  decoder.Expire(t + KeyDecoder::kLoneEscWait, strokes);
  std::vector<KeyText> texts;
  for (Keystroke k : strokes) {
    if (std::optional<KeyText> text = KeyTextOf(k)) texts.push_back(*text);
  }
  return texts;
}

const KeyText kLeft{'\0', 'K'}, kRight{'\0', 'M'};

struct KeyCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<KeyText> texts;
  milliseconds apart{5};  // between chunks; a sequence split over reads still decodes
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, GivesTheKeyTexts) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(TextsOf(c.chunks, c.apart), c.texts);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    ::testing::Values(
        KeyCase{"Cr", {"\r"}, {kEnterText}}, KeyCase{"Lf", {"\n"}, {kEnterText}},
        KeyCase{"LoneEsc", {"\x1b"}, {kEscText}},
        KeyCase{"CsiLeft", {"\x1b[D"}, {kLeft}}, KeyCase{"CsiRight", {"\x1b[C"}, {kRight}},
        KeyCase{"Ss3Left", {"\x1bOD"}, {kLeft}}, KeyCase{"Ss3Right", {"\x1bOC"}, {kRight}},
        KeyCase{"CtrlLeft", {"\x1b[1;5D"}, {kLeft}},
        KeyCase{"ShiftRight", {"\x1b[1;2C"}, {kRight}},
        KeyCase{"SplitCsi", {"\x1b", "[", "1;5", "D"}, {kLeft}},
        KeyCase{"EscBeforeEightBitByte", {"\x1b\x8f" "D"}, {kEscText, "\x8f", "D"}},
        KeyCase{"SplitSs3", {"\x1bO", "C"}, {kRight}},
        KeyCase{"Letters", {"KMk"}, {"K", "M", "k"}},
        KeyCase{"CtrlC", {"\x03"}, {"\x03"}},
        KeyCase{"EscThenLeft", {"\x1b", "\x1b[D"}, {kEscText, kLeft}, milliseconds(60)},
        KeyCase{"EscEsc", {"\x1b", "\x1b"}, {kEscText, kEscText}, milliseconds(60)},
        KeyCase{"Burst", {"\x1b[D\r\x1bOCx"}, {kLeft, kEnterText, kRight, "x"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes and sequences that must give none of the four key texts.
class OtherKeys : public ::testing::TestWithParam<std::string> {};

TEST_P(OtherKeys, GiveNoneOfTheFour) {
  for (const KeyText& text : TextsOf({GetParam()}, milliseconds(5))) {
    EXPECT_NE(text, kEnterText);
    EXPECT_NE(text, kEscText);
    EXPECT_NE(text, kLeft);
    EXPECT_NE(text, kRight);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, OtherKeys,
                         ::testing::Values("\x1b[A", "\x1b[B", "\x1bOA", "\x1b[1;5A", "\x1b[H",
                                           "\x1b[F", "\x1b[5~", "\x1b[3~", "\x1bOP", "\x1b[15~",
                                           "\x1b[24~", "\x1bk", "\x1bm", "\x1b\r", "\x1b[200~",
                                           "\x1b[M !!", "\x1b[<0;1;1M", "\t", "\x7f", "\x08",
                                           std::string(1, '\0'), "\xe0", "\xff", "\x9b" "D",
                                           "\x8f" "D",
                                           // Replies to the start-up queries that
                                           // come too late.
                                           "\x1bP1$r0;38:2::1:2:3m\x1b\\",
                                           "\x1b[?2;0;1000;780S", "\x1b[?2026;2$y",
                                           "\x1b[?63;1;2;4;6;9;15;16;22;28c",
                                           // Numbers that overflow an int.
                                           "\x1b[11111111111111111111110000617178737961038278u",
                                           "\x1b[99999999999999999999~",
                                           "\x1b[1;99999999999999999999D",
                                           "\x1b[202147448:2147448:949672u"));

TEST(KeyDecoder, LoneEscWaitsForTheRestOfASequence) {
  KeyDecoder decoder;
  std::vector<Keystroke> strokes;
  const Clock::time_point t{};
  decoder.Feed(reinterpret_cast<const unsigned char*>("\x1b"), 1, t, strokes);
  EXPECT_TRUE(strokes.empty());
  ASSERT_TRUE(decoder.Deadline());
  EXPECT_LE(*decoder.Deadline() - t, milliseconds(50));
  decoder.Expire(t + KeyDecoder::kLoneEscWait / 2, strokes);
  EXPECT_TRUE(strokes.empty());
  decoder.Expire(t + KeyDecoder::kLoneEscWait, strokes);
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(KeyTextOf(strokes[0]), kEscText);
  EXPECT_FALSE(decoder.Deadline());
}

// While an answer to the attributes query is owed, an Esc waits long enough
// for an answer that arrives in pieces (over ssh, a slow link); a real Esc
// is still the Esc key, after that wait or as soon as what follows it goes
// on as no answer does.
struct OwedCase {
  const char* name;
  std::vector<std::string> chunks;
  milliseconds apart;
  std::vector<KeyText> texts;  // once the chunks are in and the longer wait is over
  int answers;
  std::vector<KeyText> early = {};  // before the longer wait is over
};

class AnswerOwed : public ::testing::TestWithParam<OwedCase> {};

TEST_P(AnswerOwed, EscWaitsForTheAnswer) {
  const OwedCase& c = GetParam();
  KeyDecoder decoder;
  decoder.AwaitAnswer(true);
  std::vector<Keystroke> strokes;
  Clock::time_point t{};
  auto texts = [&] {
    std::vector<KeyText> got;
    for (Keystroke k : strokes) {
      if (std::optional<KeyText> text = KeyTextOf(k)) got.push_back(*text);
    }
    return got;
  };
  for (const std::string& chunk : c.chunks) {
    decoder.Expire(t, strokes);
    decoder.Feed(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size(), t, strokes);
    t += c.apart;
  }
  decoder.Expire(t + KeyDecoder::kLoneEscWait, strokes);
  EXPECT_EQ(texts(), c.early);
  decoder.Expire(t + KeyDecoder::kAnswerEscWait, strokes);
  EXPECT_EQ(texts(), c.texts);
  EXPECT_EQ(decoder.TakeDeviceAnswers(), c.answers);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AnswerOwed,
    ::testing::Values(
        OwedCase{"SplitAnswer", {"\x1b", "[?62;22c"}, milliseconds(300), {}, 1},
        OwedCase{"SplitInsideAnswer", {"\x1b[", "?62;22c"}, milliseconds(300), {}, 1},
        OwedCase{"LoneEsc", {"\x1b"}, milliseconds(5), {kEscText}, 0},
        OwedCase{"EscThenLetter", {"\x1b", "x"}, milliseconds(100), {kEscText, "x"}, 0,
                 {kEscText, "x"}},
        OwedCase{"EscThenBracket", {"\x1b", "[x"}, milliseconds(100), {kEscText, "[", "x"}, 0,
                 {kEscText, "[", "x"}},
        OwedCase{"EscThenAnswer", {"\x1b", "\x1b[?62;22c"}, milliseconds(100), {kEscText}, 1,
                 {kEscText}},
        OwedCase{"EscThenLeft", {"\x1b", "\x1b[D"}, milliseconds(100), {kEscText, kLeft}, 0,
                 {kEscText, kLeft}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoder, LoneEscWaitsLongerOnlyWhileAnAnswerIsOwed) {
  KeyDecoder decoder;
  std::vector<Keystroke> strokes;
  const Clock::time_point t{};
  decoder.AwaitAnswer(true);
  decoder.Feed(reinterpret_cast<const unsigned char*>("\x1b"), 1, t, strokes);
  ASSERT_TRUE(decoder.Deadline());
  EXPECT_EQ(*decoder.Deadline() - t, KeyDecoder::kAnswerEscWait);
  // The answer given up for lost: the usual wait again.
  decoder.AwaitAnswer(false);
  EXPECT_EQ(*decoder.Deadline() - t, KeyDecoder::kLoneEscWait);
  decoder.Expire(t + KeyDecoder::kLoneEscWait, strokes);
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(KeyTextOf(strokes[0]), kEscText);
}

// Ctrl with a letter is the letter key with its control character, and a
// space the space bar, so that the host knows its keys from others that give
// the same character.
TEST(KeyDecoder, CtrlLetterKeepsTheLetterKey) {
  KeyDecoder decoder;
  std::vector<Keystroke> strokes;
  decoder.Feed(reinterpret_cast<const unsigned char*>("\x03\x11 "), 3, Clock::time_point{},
               strokes);
  ASSERT_EQ(strokes.size(), 3u);
  EXPECT_EQ(strokes[2].character, ' ');
  EXPECT_EQ(strokes[2].scan, 0x39);  // the space bar
  EXPECT_EQ(strokes[0].character, 3);
  EXPECT_EQ(strokes[0].scan, 0x2E);
  EXPECT_EQ(strokes[1].character, 17);
  EXPECT_EQ(strokes[1].scan, 0x10);
}

}  // namespace
}  // namespace starburst
