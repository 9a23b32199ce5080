// Sixel and kitty pictures, the terminal's answers to its start-up queries,
// and the choice of picture that follows from them.
#include <gtest/gtest.h>
#include <sixel/sixel.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <set>

#include "frontends/terminal/frame_pump.h"
#include "frontends/terminal/graphics.h"
#include "frontends/terminal/terminal_queries.h"
#include "machine/hardware/surface.h"

namespace starburst::terminal {
namespace {

// Pages that grow as the drawing grows them: a few dots on one of six pages
// a frame, each page in turn.
class GrowingPages {
 public:
  const Page& Next() {
    Page& page = pages_[frame_++ % 6];
    for (int i = 0; i < 5; ++i) {
      const int x = int(random_() % 300), y = int(random_() % 180);
      page.Set({x + int(frame_ % 20), y + int(frame_ % 20)}, i % 2 ? 9 : 12);
    }
    return page;
  }
  const Page& Shown(int k) const { return pages_[k % 6]; }

 private:
  std::array<Page, 6> pages_{};
  int frame_ = 0;
  std::mt19937 random_{11};
};

// The page colour a picture pixel shows at 4:3.
int PageColourAt(const Page& page, int scale, int x, int y) {
  return page.At({x / scale, PageRowOf(y, scale)});
}

struct ScaleCase {
  const char* name;
  GraphicsKind announced;
  TerminalAnswers answers;
  int pixelsWide, pixelsHigh;
  GraphicsKind mode;  // kNone: braille
  int scale;
  int columns = 200, rows = 60;
};
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class PictureChoice : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(PictureChoice, FitsTheTerminalAndItsLargestGraphic) {
  const ScaleCase& c = GetParam();
  const PictureSettings s = ChoosePicture(c.announced, /*brailleOnly=*/false, ColourDepth::k256, c.answers);
  FramePump pump;
  pump.Arrange(s, TerminalSize{c.columns, c.rows, c.pixelsWide, c.pixelsHigh});
  const int scale = pump.ImageScale();
  EXPECT_EQ(scale, c.scale);
  EXPECT_EQ(scale > 0 ? s.graphics : GraphicsKind::kNone, c.mode);
  if (scale > 0) {
    EXPECT_LE(ImageWidth(scale), c.pixelsWide);
    EXPECT_LE(ImageHeight(scale), c.pixelsHigh);
  }
}

TerminalAnswers Sixel(std::optional<GraphicLimit> limit) {
  TerminalAnswers a;
  a.complete = true;
  a.sixel = true;
  a.graphicLimit = limit;
  return a;
}

constexpr GraphicsKind kNone = GraphicsKind::kNone, kSixel = GraphicsKind::kSixel,
                       kKitty = GraphicsKind::kKitty;

INSTANTIATE_TEST_SUITE_P(
    Terminal, PictureChoice,
    ::testing::Values(
        // xterm -ti vt340 at 200 x 60 cells under its default 1000 x 1000.
        ScaleCase{"XtermDefaultLimit", kNone, Sixel(GraphicLimit{1000, 1000}), 1404, 844, kSixel, 3},
        // No answer to the size query: 1000 x 1000 is assumed.
        ScaleCase{"NoLimitAnswered", kNone, Sixel(std::nullopt), 1404, 844, kSixel, 3},
        ScaleCase{"NoLimitLargeWindow", kSixel, TerminalAnswers{}, 2000, 1300, kSixel, 3},
        ScaleCase{"LargeLimit", kNone, Sixel(GraphicLimit{2000, 2000}), 2000, 1300, kSixel, 5},
        // xterm answers its limit clipped to the window.
        ScaleCase{"LimitOfTheWindow", kNone, Sixel(GraphicLimit{1000, 780}), 1204, 784, kSixel, 3},
        ScaleCase{"WindowTallerThanWide", kNone, Sixel(GraphicLimit{4000, 4000}), 700, 2000, kSixel, 2,
                  100, 60},
        // A picture keeps the last line free: a sixel image lest the
        // terminal scroll, a kitty one for the captions beside it.
        ScaleCase{"LastLineKeptFree", kNone, Sixel(std::nullopt), 1000, 720, kSixel, 2, 100, 40},
        ScaleCase{"KittyKeepsTheLastLine", kKitty, TerminalAnswers{}, 1000, 720, kKitty, 2, 100, 40},
        // Nothing fits even once: braille.
        ScaleCase{"LimitTooSmall", kNone, Sixel(GraphicLimit{300, 300}), 1404, 844, kNone, 0},
        ScaleCase{"WindowTooNarrow", kSixel, TerminalAnswers{}, 319, 1000, kNone, 0},
        ScaleCase{"WindowTooLow", kSixel, TerminalAnswers{}, 640, 239, kNone, 0},
        ScaleCase{"PixelSizeUnknown", kSixel, Sixel(std::nullopt), 0, 0, kNone, 0},
        // A terminal that does not answer at all, and announces nothing.
        ScaleCase{"NoAnswer", kNone, TerminalAnswers{}, 1404, 844, kNone, 0},
        // Kitty has no sixel limit.
        ScaleCase{"Kitty", kKitty, TerminalAnswers{}, 1404, 844, kKitty, 3},
        ScaleCase{"KittyLarge", kKitty, TerminalAnswers{}, 2560, 1440, kKitty, 5},
        ScaleCase{"KittyLargeWithRoomBelow", kKitty, TerminalAnswers{}, 2560, 1464, kKitty, 6, 200, 61},
        // A pixel size beyond any screen is held to the largest image.
        ScaleCase{"KittyHugePixels", kKitty, TerminalAnswers{}, 65535, 65535, kKitty, 9},
        ScaleCase{"SixelHugeLimit", kNone, Sixel(GraphicLimit{65535, 65535}), 65535, 65535, kSixel,
                  9}),
    [](const auto& info) { return std::string(info.param.name); });

struct EnvironmentCase {
  const char* name;
  GraphicsEnvironment env;
  GraphicsKind kind;
};
void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

class Announced : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(Announced, ByTheEnvironment) { EXPECT_EQ(GraphicsFrom(GetParam().env), GetParam().kind); }

INSTANTIATE_TEST_SUITE_P(
    Terminal, Announced,
    ::testing::Values(
        EnvironmentCase{"Kitty", {"xterm-kitty"}, kKitty},
        EnvironmentCase{"KittyWindow", {"xterm-256color", nullptr, "1"}, kKitty},
        EnvironmentCase{"Foot", {"foot"}, kSixel},
        EnvironmentCase{"Xterm", {"xterm-256color"}, kNone},
        // tmux started from kitty passes KITTY_WINDOW_ID on, but draws no
        // kitty images.
        EnvironmentCase{"TmuxInKitty", {"tmux-256color", nullptr, "1", "/tmp/tmux-0/default,1,0"},
                        kNone},
        EnvironmentCase{"TmuxByTerm", {"screen-256color", "WezTerm"}, kNone},
        EnvironmentCase{"ScreenInFoot", {"foot", nullptr, nullptr, nullptr, "1.pts-0.host"},
                        kNone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureChoice, BrailleOnlyKeepsBrailleAndTakesTrueColour) {
  TerminalAnswers a = Sixel(GraphicLimit{1000, 1000});
  a.trueColour = true;
  const PictureSettings s = ChoosePicture(kKitty, /*brailleOnly=*/true, ColourDepth::kAnsi16, a);
  EXPECT_EQ(s.graphics, kNone);
  EXPECT_EQ(s.depth, ColourDepth::kTrue);
}

struct ReplyCase {
  const char* name;
  std::string text;
  TerminalAnswers answers;
  std::string rest;  // what is left for the key decoder
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class Replies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(Replies, AreTakenOutAndNoted) {
  const ReplyCase& c = GetParam();
  std::string text = c.text;
  TerminalAnswers answers;
  EXPECT_EQ(TakeReplies(text, answers), c.answers.complete);
  EXPECT_EQ(answers, c.answers);
  EXPECT_EQ(text, c.rest);
}

TerminalAnswers Answers(bool complete, bool sixel, std::optional<GraphicLimit> limit, bool sync,
                        bool trueColour, bool gnuScreen = false) {
  return TerminalAnswers{complete, sixel, limit, sync, trueColour, gnuScreen};
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, Replies,
    ::testing::Values(
        // As xterm -ti vt340, mlterm and kitty answer the start-up queries.
        ReplyCase{"Xterm",
                  "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?2;0;1000;780S\x1b[?2026;0$y"
                  "\x1b[?63;1;2;4;6;9;15;16;22;28c",
                  Answers(true, true, GraphicLimit{1000, 780}, false, true), ""},
        ReplyCase{"Mlterm",
                  "\x1bP1$r0;38;5;16m\x1b\\\x1b[?1;3;0S\x1b[?2026;0$y\x1b[?63;1;2;3;4;6;7c",
                  Answers(true, true, std::nullopt, false, false), ""},
        ReplyCase{"Kitty", "\x1bP1$r38:2:1:2:3m\x1b\\\x1b[?2026;2$y\x1b[>1;4000;29c\x1b[?62;c",
                  Answers(true, false, std::nullopt, true, true), ""},
        // GNU screen names itself in the secondary attributes (83, 'S');
        // tmux says 84.
        ReplyCase{"GnuScreen", "\x1b[>83;40900;0c\x1b[?1;2c",
                  Answers(true, false, std::nullopt, false, false, true), ""},
        ReplyCase{"Tmux", "\x1b[>84;0;0c\x1b[?1;2c",
                  Answers(true, false, std::nullopt, false, false), ""},
        ReplyCase{"SemicolonColour", "\x1bP1$r0;38;2;1;2;3m\x1b\\\x1b[?1;2c",
                  Answers(true, false, std::nullopt, false, true), ""},
        ReplyCase{"ColourRefused", "\x1bP0$r\x1b\\\x1b[?2;3S\x1b[?62;4c",
                  Answers(true, true, std::nullopt, false, false), ""},
        // Keys typed around the replies stay; a reply still arriving waits.
        ReplyCase{"KeysAround", "x\x1b[?2026;1$yy\r\x1b[A\x1b[?62;4",
                  Answers(false, false, std::nullopt, true, false), "xy\r\x1b[A\x1b[?62;4"},
        ReplyCase{"DcsArriving", "\x1bP1$r0;38:2", Answers(false, false, std::nullopt, false, false),
                  "\x1bP1$r0;38:2"},
        ReplyCase{"Nothing", "", TerminalAnswers{}, ""},
        // A size of 0 is no limit.
        ReplyCase{"ZeroSize", "\x1b[?2;0;0;0S\x1b[?1c", Answers(true, false, std::nullopt, false, false),
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Decodes a sixel image with libsixel into colour numbers.
std::vector<unsigned char> DecodeSixel(std::string sixel, int* width, int* height) {
  unsigned char *pixels = nullptr, *palette = nullptr;
  int colours = 0;
  std::vector<unsigned char> out;
  if (sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()), int(sixel.size()), &pixels,
                       width, height, &palette, &colours, nullptr) != SIXEL_OK) {
    return out;
  }
  out.assign(pixels, pixels + std::size_t(*width) * std::size_t(*height));
  std::free(pixels);
  std::free(palette);
  return out;
}

// The sixel image holds the page's pixels exactly, each `scale` wide and
// 1.2 times as tall: decoded again, no pixel is blurred or lost. One that
// reuses the kept bands of earlier pages is the same, byte for byte, as
// one encoded from nothing. Black rows filled in below the picture (down
// to the end of its last row of cells) are black, and change nothing above.
TEST(Sixel, IsPixelExactAtFourToThreeAndKeptBandsChangeNothing) {
  struct Case {
    int scale, below;  // black rows below the picture
  };
  for (const Case c : {Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{2, 11}, Case{3, 4}}) {
    const int scale = c.scale, height = 240 * scale + c.below;
    SixelEncoder kept(scale, height);
    GrowingPages pages;
    for (int frame = 0; frame < 20; ++frame) {
      const Page& page = frame < 14 ? pages.Next() : pages.Shown(frame);
      std::string sixel, fresh;
      kept.Append(page, StandardPalette(), sixel);
      SixelEncoder(scale, height).Append(page, StandardPalette(), fresh);
      ASSERT_EQ(sixel, fresh) << "scale " << scale << " frame " << frame;
      if (frame % 7 != 6) continue;
      int width = 0, decodedHeight = 0;
      const std::vector<unsigned char> pixels = DecodeSixel(sixel, &width, &decodedHeight);
      ASSERT_EQ(width, 320 * scale);
      ASSERT_EQ(decodedHeight, height);
      int wrong = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const int expected = y < 240 * scale ? PageColourAt(page, scale, x, y) : 0;
          wrong += pixels[std::size_t(y * width + x)] != expected;
        }
      }
      EXPECT_EQ(wrong, 0) << "scale " << scale << ", " << c.below << " rows below";
    }
  }
}

TEST(Sixel, RowsDifferInHeightByAtMostOne) {
  for (int scale : {1, 2, 3, 4, 5}) {
    std::set<int> heights;
    for (int y = 0; y < kScreenRows; ++y) {
      heights.insert(FirstImageRow(y + 1, scale) - FirstImageRow(y, scale));
      EXPECT_EQ(PageRowOf(FirstImageRow(y, scale), scale), y);
    }
    EXPECT_LE(*heights.rbegin() - *heights.begin(), 1) << scale;
    EXPECT_EQ(FirstImageRow(kScreenRows, scale), ImageHeight(scale));
  }
}

// A model of a kitty terminal: the images it holds and the ones placed.
// It fails the test when the stream ever leaves nothing placed once a
// picture was up, or writes into an image while it is shown. As kitty 0.26
// does, it takes a frame edit sent in chunks as a new image of the
// rectangle alone.
class KittyModel {
 public:
  struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
  };

  void Run(const std::string& stream) {
    for (std::size_t at = stream.find("\x1b_G"); at != std::string::npos;
         at = stream.find("\x1b_G", at)) {
      const std::size_t end = stream.find("\x1b\\", at);
      ASSERT_NE(end, std::string::npos);
      const std::string body = stream.substr(at + 3, end - at - 3);
      at = end + 2;
      const std::size_t semi = body.find(';');
      std::map<std::string, std::string> keys;
      std::string fields = body.substr(0, semi);
      for (std::size_t k = 0; k <= fields.size();) {
        const std::size_t comma = std::min(fields.find(',', k), fields.size());
        const std::string kv = fields.substr(k, comma - k);
        keys[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
        k = comma + 1;
      }
      const std::string payload = semi == std::string::npos ? "" : body.substr(semi + 1);
      if (chunked_) {
        data_ += payload;
        if (keys["m"] == "1") continue;
        chunked_ = false;
        if (command_["a"] == "f") command_["a"] = "t";
        Command(command_, data_);
        continue;
      }
      if (keys["m"] == "1") {
        chunked_ = true;
        command_ = keys;
        data_ = payload;
        continue;
      }
      Command(keys, payload);
    }
    EXPECT_FALSE(chunked_) << "a transfer is cut short";
  }

  // The one picture placed.
  const Image* Shown() const {
    return placed_.size() == 1 ? &images_.at(*placed_.begin()) : nullptr;
  }
  int transfers = 0;

 private:
  static std::vector<unsigned char> Unpack(const std::string& base64) {
    std::string bytes;
    unsigned v = 0;
    int bits = 0;
    for (char c : base64) {
      const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      const char* d = c == '=' ? nullptr : std::strchr(digits, c);
      if (d == nullptr) break;
      v = v << 6 | unsigned(d - digits);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        bytes += char((v >> bits) & 0xFF);
      }
    }
    std::vector<unsigned char> out(1 << 23);
    uLongf size = out.size();
    EXPECT_EQ(uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                         bytes.size()),
              Z_OK);
    out.resize(size);
    return out;
  }

  void Command(std::map<std::string, std::string> keys, const std::string& data) {
    const std::string a = keys["a"];
    const int id = std::atoi(keys["i"].c_str());
    if (a == "t" || a == "f") {
      ++transfers;
      EXPECT_EQ(placed_.count(id), 0u) << "image " << id << " is written while it is shown";
      const int w = std::atoi(keys["s"].c_str()), h = std::atoi(keys["v"].c_str());
      const std::vector<unsigned char> rgb = Unpack(data);
      ASSERT_EQ(rgb.size(), std::size_t(w) * h * 3);
      if (a == "t") {
        images_[id] = Image{w, h, rgb};
        return;
      }
      ASSERT_EQ(keys["r"], "1");
      ASSERT_TRUE(images_.count(id));
      Image& image = images_[id];
      const int x0 = std::atoi(keys["x"].c_str()), y0 = std::atoi(keys["y"].c_str());
      ASSERT_LE(x0 + w, image.width);
      ASSERT_LE(y0 + h, image.height);
      for (int y = 0; y < h; ++y) {
        std::copy_n(&rgb[std::size_t(y * w) * 3], std::size_t(w) * 3,
                    &image.rgb[(std::size_t(y0 + y) * image.width + x0) * 3]);
      }
    } else if (a == "p") {
      ASSERT_TRUE(images_.count(id)) << "image " << id << " is placed before it is sent";
      placed_.insert(id);
      everPlaced_ = true;
    } else if (a == "d") {
      placed_.erase(id);
      if (keys["d"] == "I") images_.erase(id);
      if (keys["d"] == "i") {
        EXPECT_FALSE(everPlaced_ && placed_.empty()) << "a gap in the picture";
      }
    }
  }

  std::map<int, Image> images_;
  std::set<int> placed_;
  bool everPlaced_ = false;
  bool chunked_ = false;
  std::map<std::string, std::string> command_;
  std::string data_;
};

// Frame after frame, the kitty stream shows exactly the page at 4:3, never
// deletes or writes into the shown image before the next one is placed, and
// in playback only places pictures the terminal already holds. Now and then
// the drawing skips many frames (a slow terminal), so that a held image
// takes a large change at once.
TEST(Kitty, FramesShowThePageWithoutAGapAndPlaybackOnlyPlaces) {
  constexpr int kScale = 2;
  KittyImages images(kScale);
  KittyModel terminal;
  GrowingPages pages;
  for (int frame = 0; frame < 30; ++frame) {
    const bool playback = frame >= 18;
    if (frame < 12 && frame % 4 == 3) {
      for (int skipped = 0; skipped < 200; ++skipped) pages.Next();
    }
    const Page& page = playback ? pages.Shown(frame) : pages.Next();
    std::string stream;
    images.Append(page, StandardPalette(), stream);
    const int transfersBefore = terminal.transfers;
    terminal.Run(stream);
    if (playback) {
      EXPECT_EQ(terminal.transfers, transfersBefore) << "frame " << frame;
      EXPECT_LT(stream.size(), 100u);
    }
    const KittyModel::Image* shown = terminal.Shown();
    ASSERT_NE(shown, nullptr) << "frame " << frame;
    ASSERT_EQ(shown->width, 640);
    ASSERT_EQ(shown->height, 480);
    int wrong = 0;
    for (int y = 0; y < shown->height; ++y) {
      for (int x = 0; x < shown->width; ++x) {
        const Rgb c = StandardPalette()[PageColourAt(page, kScale, x, y)];
        const unsigned char* p = &shown->rgb[(std::size_t(y) * shown->width + x) * 3];
        wrong += p[0] != c.r || p[1] != c.g || p[2] != c.b;
      }
    }
    ASSERT_EQ(wrong, 0) << "frame " << frame;
  }
  std::string release;
  images.Release(release);
  EXPECT_NE(release.find("d=I"), std::string::npos);
}

// A stream cut short ends at a boundary: a character or control sequence
// under way is finished, a string left open is closed.
struct CutCase {
  const char* name;
  std::string text;
  std::size_t written;
  std::size_t end;
  std::string closer;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class Cuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cuts, EndAtABoundary) {
  const CutCase& c = GetParam();
  const Cut cut = CutAt(c.text, c.written);
  EXPECT_EQ(cut.end, c.end);
  EXPECT_EQ(cut.closer, c.closer);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, Cuts,
    ::testing::Values(
        CutCase{"BetweenCharacters", "ab\x1b[31mc", 2, 2, ""},
        CutCase{"InsideBraille", "\xe2\xa0\x81x", 1, 3, ""},
        CutCase{"InsideCsi", "\x1b[12;34Hx", 4, 8, ""},
        CutCase{"AfterEsc", "\x1b[?25lx", 1, 6, ""},
        CutCase{"InsideSixel", "\x1bP0;1;0q#1!9~-\x1b\\", 12, 12, "\x1b\\"},
        CutCase{"InsideSt", "\x1bP0;1;0q#1~\x1b\\x", 12, 13, ""},
        CutCase{"InsideKittyChunk", "\x1b_Ga=t,i=1,m=1;AAAA\x1b\\\x1b_Gm=0;AA\x1b\\", 26, 26,
                "\x1b\\\x1b_Gm=0,q=2;\x1b\\"},
        CutCase{"SixelAfterFrames", "\x1b[?2026h\x1b[1;1H\x1bPq~", 17, 17, "\x1b\\"}),
    [](const auto& info) { return std::string(info.param.name); });

// Over a terminal that answers the attributes query, the next frame waits
// for the answer to the query after the last; a caption changed meanwhile
// goes out at once, without the picture.
TEST(FramePump, TheNextFrameWaitsForTheTerminalButACaptionDoesNot) {
  int link[2];
  ASSERT_EQ(pipe2(link, O_NONBLOCK), 0);
  FramePump pump;
  pump.Arrange(PictureSettings{}, TerminalSize{100, 30});
  pump.Link().Asked(true);
  struct Source : PageSource {
    Page page;
    const Page& VisiblePixels() const override { return page; }
  } source;
  auto sent = [&] {
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = read(link[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    return out;
  };
  source.page.Set({100, 100}, 9);
  pump.Show(source, StandardPalette());
  ASSERT_EQ(pump.Pump(link[1]), FramePump::Written::kAll);
  const std::string first = sent();
  ASSERT_GT(first.size(), 3u);
  EXPECT_EQ(first.substr(first.size() - 3), "\x1b[c");
  // Not answered yet: nothing more of the picture goes, however often the
  // pump is asked, but a caption does.
  source.page.Set({200, 100}, 12);
  pump.Show(source, StandardPalette());
  pump.Pump(link[1]);
  EXPECT_EQ(sent(), "");
  pump.SetOverlay({"Paused"}, false);
  pump.Pump(link[1]);
  const std::string meanwhile = sent();
  EXPECT_NE(meanwhile.find(" Paused "), std::string::npos);
  EXPECT_EQ(meanwhile.find("\xe2\xa0"), std::string::npos) << "the picture did not wait";
  EXPECT_EQ(meanwhile.find("\x1b[c"), std::string::npos);
  // Each answer lets one more slice go, each ending in the query, until the
  // newest page is all there: its light red dot (12) too.
  std::string rest;
  for (int answers = 0; answers < 20; ++answers) {
    pump.Link().Answered(1, LinkGauge::Clock::now());
    pump.Pump(link[1]);
    const std::string slice = sent();
    if (slice.empty()) break;
    EXPECT_EQ(slice.substr(slice.size() - 3), "\x1b[c");
    rest += slice;
  }
  EXPECT_NE(rest.find("\x1b[91m"), std::string::npos) << "the newest page's dot never came";
  close(link[0]);
  close(link[1]);
}

// An answer that comes after its slice was given up for lost belongs to that
// slice (a terminal answers in order): the slice after it waits for its own.
TEST(LinkGauge, LateAnswerIsNotTakenForTheNextSlice) {
  LinkGauge gauge;
  gauge.Asked(true);
  LinkGauge::Clock::time_point t{};
  gauge.Sent(1000, t);
  t += LinkGauge::kLostAnswer;
  EXPECT_FALSE(gauge.InFlight(-1, t)) << "not given up";
  gauge.Sent(1000, t);
  gauge.Answered(1, t);  // the first slice's
  EXPECT_TRUE(gauge.InFlight(-1, t));
  EXPECT_TRUE(gauge.AnswersOwed());
  gauge.Answered(1, t);
  EXPECT_FALSE(gauge.InFlight(-1, t));
  EXPECT_TRUE(gauge.TakeTrip());
  EXPECT_TRUE(gauge.Asks());
}

// A caption too wide for the terminal drops whole items, then whole words;
// it is never cut inside a word.
TEST(Captions, LoseWholeItemsOrWords) {
  const std::string caption = "Enter: play \xC2\xB7 F1: keys \xC2\xB7 Ctrl+C twice: quit";
  struct Case {
    std::string line;
    int room;
    std::string shown;
  };
  for (const Case& c : {Case{caption, 80, caption},
                        Case{caption, 17, "Enter: play"},     // 20 columns
                        Case{caption, 24, "Enter: play \xC2\xB7 F1: keys"},
                        Case{"Ctrl+C again: quit", 17, "Ctrl+C again:"},
                        Case{"Ctrl+C again: quit", 7, "Ctrl+C"},  // 10 columns
                        Case{"Paused", 3, ""}}) {
    EXPECT_EQ(FitLine(c.line, c.room), c.shown) << c.line << " in " << c.room;
  }
}

}  // namespace
}  // namespace starburst::terminal
