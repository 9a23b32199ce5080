// The animated PNG, the WebP and the frame dump on the endings the GIF
// recorder is held to: a signal that ends the run, and a file that may grow
// no more (as on a full disk). Each output is then complete, under its own
// name, with no temporary file beside it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <webp/demux.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "tests/png_read.h"
#include "tests/process.h"
#include "tests/robust/pages.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

namespace fs = std::filesystem;

std::uint32_t Be32(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// A whole animated PNG: every chunk whole with its checksum, ended by IEND,
// its image before the frames' data, and as many frames as its animation
// control says. Sets `frames`.
::testing::AssertionResult WholeApng(const std::string& path, int& frames) {
  const std::string png = ReadFile(path);
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return ::testing::AssertionFailure() << "no PNG";
  std::size_t at = 8;
  int announced = -1, controls = 0;
  bool ended = false, image = false, frameData = false;
  std::string previous;
  while (!ended) {
    if (at + 12 > png.size()) return ::testing::AssertionFailure() << "cut off at " << at;
    const std::uint32_t length = Be32(png, at);
    if (at + 12 + length > png.size()) return ::testing::AssertionFailure() << "cut off at " << at;
    const std::string type = png.substr(at + 4, 4);
    const auto* bytes = reinterpret_cast<const Bytef*>(png.data() + at + 4);
    if (crc32(0, bytes, length + 4) != Be32(png, at + 8 + length)) {
      return ::testing::AssertionFailure() << type << " at " << at << " has a wrong checksum";
    }
    if (type == "acTL") announced = int(Be32(png, at + 8));
    if (type == "fcTL") ++controls;
    // The image's data is one run of IDAT chunks, before any frame's data.
    if (type == "IDAT" && (frameData || (image && previous != "IDAT"))) {
      return ::testing::AssertionFailure() << "an IDAT at " << at << " apart from the image";
    }
    if (type == "fdAT" && !image) return ::testing::AssertionFailure() << "frame data before the image";
    image = image || type == "IDAT";
    frameData = frameData || type == "fdAT";
    previous = type;
    ended = type == "IEND";
    at += 12 + length;
  }
  if (at != png.size()) return ::testing::AssertionFailure() << "bytes after IEND";
  if (announced != controls) {
    return ::testing::AssertionFailure() << announced << " frames announced, " << controls << " there";
  }
  frames = controls;
  return ::testing::AssertionSuccess();
}

// A whole animated WebP, as libwebp's own decoder reads it. Sets `frames`.
::testing::AssertionResult WholeWebp(const std::string& path, int& frames) {
  const std::string file = ReadFile(path);
  WebPData data{reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return ::testing::AssertionFailure() << "libwebp cannot read it";
  frames = 0;
  std::uint8_t* pixels = nullptr;
  int timestamp = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) break;
    ++frames;
  }
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  WebPAnimDecoderDelete(decoder);
  if (frames == 0 || frames != int(info.frame_count)) {
    return ::testing::AssertionFailure() << frames << " of " << info.frame_count << " frames decoded";
  }
  return ::testing::AssertionSuccess();
}

// A whole frame dump: the list, and every frame it names a whole PNG.
::testing::AssertionResult WholeDump(const std::string& dir, int& frames) {
  std::istringstream list(ReadFile(dir + "/frames.ffconcat"));
  std::string line;
  if (!std::getline(list, line) || line != "ffconcat version 1.0") {
    return ::testing::AssertionFailure() << "no list";
  }
  frames = 0;
  std::string last;
  while (std::getline(list, line)) {
    if (line.rfind("file ", 0) != 0) continue;
    const std::string name = line.substr(5);
    if (!ReadIndexedPng(dir + "/" + name)) return ::testing::AssertionFailure() << name;
    if (name != last) ++frames;
    last = name;
  }
  return ::testing::AssertionSuccess();
}

struct Kind {
  const char* name;
  std::vector<std::string> args;  // with DIR for the test's folder
  std::string output;             // what to check, under DIR
  ::testing::AssertionResult (*whole)(const std::string&, int&);
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

// Far enough into the drawing for a few hundred frames that differ, and
// for each file to outgrow the limit below.
constexpr std::size_t kPolls = 600;

const Kind kApng{"apng", {"--record", "DIR/run.png"}, "run.png", WholeApng};
const Kind kWebp{"webp", {"--record", "DIR/run.webp"}, "run.webp", WholeWebp};
const Kind kDump{"frames", {"--frames", "DIR/dump"}, "dump", WholeDump};

ProcessOptions Recording(const Kind& kind, const TempDir& dir, std::string keys) {
  ProcessOptions o;
  o.args = {"--headless", "--scale", "2"};
  for (std::string a : kind.args) {
    if (a.rfind("DIR/", 0) == 0) a = dir.File(a.substr(4));
    o.args.push_back(a);
  }
  o.input = std::move(keys);
  return o;
}

// The names of temporary files left anywhere under `dir`.
std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().rfind('.', 0) == 0) found.push_back(entry.path());
  }
  return found;
}

class SignalEnding : public ::testing::TestWithParam<Kind> {};

// Ended by a signal while it waits for a key, the run leaves the output
// complete with the frames so far.
TEST_P(SignalEnding, LeavesTheOutputWhole) {
  const Kind& kind = GetParam();
  TempDir dir;
  ProcessOptions o = Recording(kind, dir, std::string(kPolls, 'x'));
  o.closeInput = false;  // the program then waits for the next key
  o.waitFor = "1\n";
  // A headless run sleeps only to wait for a key, once the input is used.
  o.then = [](pid_t pid) { SignalOnceAsleep(pid, SIGTERM); };
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  int frames = 0;
  EXPECT_TRUE(kind.whole(dir.File(kind.output), frames));
  EXPECT_GT(frames, 100);
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Recordings, SignalEnding, ::testing::Values(kApng, kWebp, kDump),
                         [](const auto& info) { return std::string(info.param.name); });

class FullDisk : public ::testing::TestWithParam<Kind> {};

// A file that may grow no more (a full disk fails the same way) keeps the
// frames that fit, as a complete file, and the run says so with status 1.
// The limit is on each file, so a dump of small frames never meets it.
TEST_P(FullDisk, KeepsTheFramesThatFit) {
  const Kind& kind = GetParam();
  TempDir dir;
  constexpr rlim_t kLimit = 256 * 1024;
  ProcessOptions o = Recording(kind, dir, std::string(kPolls, 'x'));
  o.inChild = [] {
    signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    rlimit most{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &most);
  };
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("the recording keeps its first"), std::string::npos) << r.err;
  int frames = 0;
  EXPECT_TRUE(kind.whole(dir.File(kind.output), frames));
  EXPECT_GT(frames, 10);
  EXPECT_LE(fs::file_size(dir.File(kind.output)), kLimit);
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Recordings, FullDisk, ::testing::Values(kApng, kWebp),
                         [](const auto& info) { return std::string(info.param.name); });

// Several recordings in one run: each is written in full, byte for byte as a
// run with it alone writes it, and whatever ends the run.
TEST(SeveralRecordings, EachIsWrittenAsAloneAndWholeOnASignal) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> outputs = {
      {"--record", "a.webp"}, {"--record", "b.gif"}, {"--gif", "c.data"}, {"--record", "d.png"}};
  const std::string keys(kPolls, 'x');
  std::vector<std::string> all = {"--scale", "2"};
  for (const auto& [option, name] : outputs) {
    all.insert(all.end(), {option, dir.File("all-" + name)});
    ProcessResult alone = RunStarburst(
        Headless({"--scale", "2", option, dir.File("alone-" + name)}, keys));
    ASSERT_EQ(alone.status, 0) << alone.err;
  }
  ProcessResult r = RunStarburst(Headless(all, keys));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& [option, name] : outputs) {
    const std::string got = ReadFile(dir.File("all-" + name));
    EXPECT_GT(got.size(), 1000u) << name;
    EXPECT_TRUE(got == ReadFile(dir.File("alone-" + name))) << name;
  }

  ProcessOptions o = Headless(all, keys);
  o.closeInput = false;  // the program then waits for the next key
  o.waitFor = "1\n";
  o.then = [](pid_t pid) { SignalOnceAsleep(pid, SIGTERM); };
  r = RunStarburst(o);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  int frames = 0;
  EXPECT_TRUE(WholeWebp(dir.File("all-a.webp"), frames));
  EXPECT_TRUE(WholeApng(dir.File("all-d.png"), frames));
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

// Two recordings that name one file, by any path, are refused before
// anything is drawn or created.
TEST(SeveralRecordings, OnOneFileAreRefused) {
  TempDir dir;
  ProcessResult r = RunStarburst(Headless(
      {"--record", dir.File("x.gif"), "--gif", dir.Path() + "/./x.gif"}, "x"));
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("are one file"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(dir.Names().empty());
}

// A recording named like one of the dump's files would replace it, or be
// replaced: refused before anything is drawn, as a recording on a page is.
TEST(RecordingAndFrames, OnOneNameAreRefused) {
  TempDir dir;
  for (const char* name : {"frame000002.png", "frames.ffconcat.png"}) {
    ProcessResult r = RunStarburst(
        Headless({"--frames", dir.File("dump"), "--record", dir.File("dump/") + name}, "x"));
    const bool clash = std::string(name) == "frame000002.png";
    EXPECT_EQ(r.status, clash ? 2 : 0) << name << ": " << r.err;
    EXPECT_EQ(r.err.find("would overwrite a frame") != std::string::npos, clash) << r.err;
  }
}

// The final page is the file's own image, which a viewer without animated
// PNG shows: it is put in before the frames at the end, so where the file
// cannot be read back (a descriptor open only for writing, reached through
// a link with the format's name) the first frame is the image instead.
TEST(AnimatedPng, ThroughADescriptorIsWholeWithTheFinalPageWhereItCanBeReadBack) {
  TempDir dir;
  ASSERT_EQ(symlink("/proc/self/fd/3", dir.File("run.png").c_str()), 0);
  for (const int mode : {O_RDWR, O_WRONLY}) {
    const std::string out = dir.File(mode == O_RDWR ? "read-write" : "write-only");
    const int given = open(out.c_str(), mode | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(given, 0);
    ProcessOptions o = Recording(kApng, dir, std::string(kPolls, 'x'));
    o.args.insert(o.args.end(), {"--pages", dir.Path()});
    o.inChild = [given] { dup2(fcntl(given, F_DUPFD, 10), 3); };
    ProcessResult r = RunStarburst(o);
    close(given);
    ASSERT_EQ(r.status, 0) << r.err;
    int frames = 0;
    EXPECT_TRUE(WholeApng(out, frames)) << out;
    std::optional<IndexedImage> image = ReadIndexedPng(out);
    std::optional<IndexedImage> final = ReadIndexedPng(dir.File("page0.png"));
    ASSERT_TRUE(image && final);
    const bool black = std::all_of(image->indices.begin(), image->indices.end(),
                                   [](std::uint8_t i) { return i == 0; });
    if (mode == O_RDWR) {
      EXPECT_TRUE(image->indices == final->indices) << "the image is the final page";
    } else {
      EXPECT_TRUE(black) << "the image is the first frame, the black before the first dot";
    }
  }
}

// Every format but the GIF ends by writing over its start, which a pipe
// cannot take: one reached through a descriptor on a pipe (by a link with
// the format's name) is refused before the drawing, and the pipe gets
// nothing, rather than the whole run and then a failure.
TEST(Recordings, OnAPipeOnlyTheGifIsTaken) {
  TempDir dir;
  for (const char* name : {"run.png", "run.webp", "run.mp4", "run.gif"}) {
    SCOPED_TRACE(name);
    const std::string link = dir.File(name);
    ASSERT_EQ(symlink("/proc/self/fd/3", link.c_str()), 0);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ProcessOptions o;
    o.args = {"--headless", "--record", link};
    o.input = "\r";  // the playback at once: a short GIF, which the pipe holds
    o.inChild = [given = ends[1]] { dup2(fcntl(given, F_DUPFD, 10), 3); };
    const ProcessResult r = RunStarburst(o);
    close(ends[1]);
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, std::size_t(n));
    close(ends[0]);
    if (std::string_view(name) == "run.gif") {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(bytes.compare(0, 6, "GIF89a"), 0) << bytes.size() << " bytes";
    } else {
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find(": only a GIF can be written to a pipe"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "") << "refused before the drawing";
      EXPECT_EQ(bytes, "");
    }
  }
}

}  // namespace
}  // namespace starburst::testing
