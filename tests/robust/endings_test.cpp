// The outputs survive every ending the program can see: closed or unreadable
// standard descriptors, signals, a set of pages that cannot be finished, a
// disk that fills up. Targets that are no files or lead elsewhere are in
// paths_test.cpp.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "machine/hardware/surface.h"
#include "output/atomic_file.h"
#include "posix/descriptors.h"
#include "posix/huge_memory.h"
#include "tests/output/gif_decode.h"
#include "tests/png_read.h"
#include "tests/process.h"
#include "tests/robust/pages.h"
#include "tests/robust/temporaries.h"
#include "tests/second_user.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

namespace fs = std::filesystem;

// A run that records and writes its pages into `dir`, with `keys` as input.
ProcessOptions Outputs(const TempDir& dir, std::string keys) {
  ProcessOptions o;
  o.args = {"--headless", "--pages", dir.File("pages"), "--gif", dir.File("run.gif")};
  o.input = std::move(keys);
  return o;
}

// --- Standard descriptors -------------------------------------------------

struct DescriptorCase {
  const char* name;
  std::function<void(const std::string& dir)> inChild;
  const char* errHas;  // "" when standard error is closed or says nothing
  bool record = true;  // with --gif, whose file would be the first one opened
  // Standard input is no key script: the run goes on until a signal ends it.
  bool noKeys = false;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

class Descriptors : public ::testing::TestWithParam<DescriptorCase> {};

// Whatever standard descriptor is closed or odd, the outputs are whole files
// of their own kind, and the run ends as at the end of its input, or, where
// standard input is no key script, at the signal that ends it.
TEST_P(Descriptors, NeverReachTheOutputs) {
  const DescriptorCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime makes pipes of its own to test memory, and under
  // so few descriptors takes a vtable it cannot test for a broken one.
  if (std::string(c.name).rfind("only_", 0) == 0) GTEST_SKIP() << "no room for the sanitizers";
#endif
  TempDir dir;
  ProcessOptions o = Outputs(dir, std::string(50, 'x'));
  if (!c.record) o.args.resize(3);
  const std::string path = dir.Path();
  o.inChild = [&] { c.inChild(path); };
  o.timeoutSeconds = 20;
  if (c.noKeys) o.then = [](pid_t pid) { SignalOnceAsleep(pid, SIGTERM); };
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, c.noKeys ? 128 + SIGTERM : 0) << r.err;
  EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  if (c.record) {
    EXPECT_EQ(ReadFile(dir.File("run.gif")).substr(0, 6), "GIF89a");
    EXPECT_TRUE(DecodeGif(dir.File("run.gif")));
  }
  EXPECT_TRUE(PagesWritten(dir.File("pages")));
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Robust, Descriptors,
    ::testing::Values(
        DescriptorCase{"output_closed", [](const std::string&) { close(1); }, ""},
        // The message about the input has nowhere to go, and goes nowhere.
        DescriptorCase{"error_closed",
                       [](const std::string& dir) {
                         close(2);
                         int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
                         dup2(fd, 0);
                       },
                       "", true, true},
        DescriptorCase{"all_closed",
                       [](const std::string&) {
                         for (int fd = 0; fd <= 2; ++fd) close(fd);
                       },
                       "", true, true},
        // Closed, the input would otherwise be the signal wake-up pipe, read
        // for ever; it is /dev/null, which is no key script.
        DescriptorCase{"input_closed", [](const std::string&) { close(0); }, "", false, true},
        DescriptorCase{"input_is_a_directory",
                       [](const std::string& dir) {
                         int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
                         dup2(fd, 0);
                       },
                       "", true, true},
        // Eight descriptors at most: the pages are written one at a time.
        DescriptorCase{"only_eight_descriptors",
                       [](const std::string&) {
                         rlimit eight{8, 8};
                         setrlimit(RLIMIT_NOFILE, &eight);
                       },
                       ""},
        // Six: the one descriptor left beside the signal pipe writes each
        // page, then holds the folder's lock and syncs the folder.
        DescriptorCase{"only_six_descriptors_for_the_pages",
                       [](const std::string&) {
                         closefrom(3);
                         rlimit six{6, 6};
                         setrlimit(RLIMIT_NOFILE, &six);
                       },
                       "", false},
        DescriptorCase{"input_cannot_be_read",
                       [](const std::string& dir) {
                         int fd = open((dir + "/input").c_str(), O_WRONLY | O_CREAT, 0600);
                         dup2(fd, 0);
                       },
                       "starburst: cannot read standard input: Bad file descriptor\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Recordings through descriptors ---------------------------------------

// What descriptor 3 is when the program starts.
enum class Three { kClosed, kDeletedFile, kPipe, kReadOnly };

struct DescriptorOutputCase {
  const char* name;
  const char* gif;  // the value of --gif
  Three three;
  int status;
  const char* errHas;
};

void PrintTo(const DescriptorOutputCase& c, std::ostream* os) { *os << c.name; }

class DescriptorOutputs : public ::testing::TestWithParam<DescriptorOutputCase> {};

// A pipe or a regular file on a descriptor takes the recording straight
// through, with no file made anywhere; the rest is refused with its reason.
TEST_P(DescriptorOutputs, TakeTheRecordingOrAreRefusedWithTheReason) {
  const DescriptorOutputCase& c = GetParam();
  TempDir dir;
  int given = -1, readBack = -1;
  if (c.three == Three::kDeletedFile) {
    given = readBack = open(dir.File("del.gif").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    unlink(dir.File("del.gif").c_str());
  } else if (c.three == Three::kPipe) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    readBack = ends[0];
    given = ends[1];
  } else if (c.three == Three::kReadOnly) {
    given = open(dir.File("keys").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  }
  ProcessOptions o;
  o.args = {"--headless", "--gif", c.gif};
  o.input = "\r";  // the playback at once: a short recording, which the pipe holds
  o.inChild = [given] {
    if (given < 0) {
      close(3);
    } else {
      dup2(fcntl(given, F_DUPFD, 10), 3);
    }
  };
  ProcessResult r = RunStarburst(o);
  if (c.three == Three::kPipe) close(given);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  if (c.status == 2) {
    EXPECT_EQ(r.out, "") << "a refused output is refused before the drawing";
  }
  if (readBack >= 0) {
    std::string bytes;
    char buffer[4096];
    const bool fromPipe = c.three == Three::kPipe;
    for (ssize_t n; (n = fromPipe ? read(readBack, buffer, sizeof buffer)
                                  : pread(readBack, buffer, sizeof buffer, off_t(bytes.size()))) > 0;) {
      bytes.append(buffer, std::size_t(n));
    }
    close(readBack);
    std::ofstream(dir.File("back.gif"), std::ios::binary) << bytes;
    EXPECT_TRUE(DecodeGif(dir.File("back.gif"))) << bytes.size() << " bytes";
  } else if (given >= 0) {
    close(given);
  }
  for (const std::string& name : dir.Names()) {
    EXPECT_TRUE(name == "back.gif" || name == "keys") << "made " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Robust, DescriptorOutputs,
    ::testing::Values(
        DescriptorOutputCase{"deleted_file", "/dev/fd/3", Three::kDeletedFile, 0, ""},
        DescriptorOutputCase{"pipe", "/dev/fd/3", Three::kPipe, 0, ""},
        DescriptorOutputCase{"pipe_named_in_proc", "/proc/self/fd/3", Three::kPipe, 0, ""},
        DescriptorOutputCase{"read_only", "/dev/fd/3", Three::kReadOnly, 2,
                             "/dev/fd/3: descriptor 3 is not open for writing"},
        DescriptorOutputCase{"closed", "/dev/fd/3", Three::kClosed, 2,
                             "/dev/fd/3: descriptor 3 is not open"},
        DescriptorOutputCase{"standard_output", "/dev/stdout", Three::kClosed, 2,
                             "/dev/stdout: standard output carries the start-up line"},
        DescriptorOutputCase{"dash", "-", Three::kClosed, 2,
                             "'-': standard output carries the start-up line"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Signals --------------------------------------------------------------

struct SignalCase {
  const char* name;
  std::vector<int> signals;  // sent in order once the program has started
  int status;
  bool clean;  // outputs complete; otherwise a crash, which leaves none
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Signals : public ::testing::TestWithParam<SignalCase> {};

// The program waits for its first key; the signals arrive meanwhile. Any
// that ends a process, the interrupt signal too, ends the run cleanly, with
// the pages and the recording complete. A fault ends it at
// once and leaves no temporary file.
TEST_P(Signals, EndTheRunCleanly) {
  const SignalCase& c = GetParam();
  TempDir dir;
  ProcessOptions o = Outputs(dir, "");
  o.closeInput = false;
  o.waitFor = "1\n";
  o.then = [&](pid_t pid) {
    for (int s : c.signals) {
      kill(pid, s);
      usleep(50 * 1000);
    }
  };
  o.inChild = [&] {
    // Whatever the test runner ignores, the program starts with defaults;
    // and a crash leaves no core file.
    for (int s : c.signals) signal(s, SIG_DFL);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  };
  o.timeoutSeconds = 20;
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
  if (c.clean) {
    EXPECT_TRUE(PagesWritten(dir.File("pages")));
    EXPECT_TRUE(DecodeGif(dir.File("run.gif")));
  } else {
    EXPECT_FALSE(fs::exists(dir.File("run.gif")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Robust, Signals,
    ::testing::Values(SignalCase{"term", {SIGTERM}, 128 + SIGTERM, true},
                      SignalCase{"hangup", {SIGHUP}, 128 + SIGHUP, true},
                      SignalCase{"quit", {SIGQUIT}, 128 + SIGQUIT, true},
                      SignalCase{"user1", {SIGUSR1}, 128 + SIGUSR1, true},
                      SignalCase{"user2", {SIGUSR2}, 128 + SIGUSR2, true},
                      SignalCase{"alarm", {SIGALRM}, 128 + SIGALRM, true},
                      SignalCase{"virtual_alarm", {SIGVTALRM}, 128 + SIGVTALRM, true},
                      SignalCase{"profiling", {SIGPROF}, 128 + SIGPROF, true},
                      SignalCase{"cpu_limit", {SIGXCPU}, 128 + SIGXCPU, true},
                      SignalCase{"file_size_limit", {SIGXFSZ}, 128 + SIGXFSZ, true},
                      SignalCase{"real_time", {SIGRTMIN + 1}, 128 + SIGRTMIN + 1, true},
                      SignalCase{"interrupt", {SIGINT}, 128 + SIGINT, true},
                      SignalCase{"segmentation_fault", {SIGSEGV}, 128 + SIGSEGV, false},
                      SignalCase{"abort", {SIGABRT}, 128 + SIGABRT, false},
                      SignalCase{"bus_error", {SIGBUS}, 128 + SIGBUS, false},
                      SignalCase{"arithmetic_fault", {SIGFPE}, 128 + SIGFPE, false},
                      SignalCase{"illegal_instruction", {SIGILL}, 128 + SIGILL, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A key file that is a FIFO with no writer yet does not hold up the start:
// the run waits for its writer as it waits for any key, so a signal ends it
// cleanly meanwhile, and a writer that comes late gives its keys.
struct KeyFifoCase {
  const char* name;
  bool writerComes;  // else SIGTERM ends the wait
  int status;
};

void PrintTo(const KeyFifoCase& c, std::ostream* os) { *os << c.name; }

class KeyFifo : public ::testing::TestWithParam<KeyFifoCase> {};

TEST_P(KeyFifo, IsWaitedForLikeAnyKey) {
  const KeyFifoCase& c = GetParam();
  TempDir dir;
  const std::string fifo = dir.File("keys");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ProcessOptions o;
  o.args = {"--headless", "--pages", dir.File("pages"), "--keys", fifo};
  o.waitFor = "1\n";
  o.then = [&](pid_t pid) {
    if (!c.writerComes) {
      kill(pid, SIGTERM);
      return;
    }
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_TRUE(fd >= 0 && WriteAll(fd, std::string(20, 'x')));
    close(fd);
  };
  o.timeoutSeconds = 20;
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(PagesWritten(dir.File("pages")));
}

INSTANTIATE_TEST_SUITE_P(Robust, KeyFifo,
                         ::testing::Values(KeyFifoCase{"signal_before_a_writer", false,
                                                       128 + SIGTERM},
                                           KeyFifoCase{"writer_comes_late", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A library that ends the process with exit() (Xlib does when a display is
// lost while SDL starts) leaves no temporary file, and what was held back
// of standard error meanwhile is shown after all.
TEST(LibraryExit, LeavesNoTemporaryAndShowsWhatWasHeld) {
  TempDir dir;
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(err[0]);
    dup2(err[1], 2);
    AtomicFile file;
    std::string why;
    if (!file.Open(dir.File("run.gif"), &why) || !file.Write("GIF89a")) _exit(3);
    HeldStandardError held;
    std::fputs("the display went away\n", stderr);
    std::exit(1);
  }
  close(err[1]);
  std::string text;
  char bytes[256];
  for (ssize_t n; (n = read(err[0], bytes, sizeof bytes)) > 0;) text.append(bytes, size_t(n));
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(text, "the display went away\n");
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

// --- Sets of pages and a full disk ------------------------------------------

// The pages of an earlier run stay exactly as they were when the new set
// cannot be finished: here one of them has become a directory meanwhile.
TEST(PageSet, IsReplacedWholeOrNotAtAll) {
  TempDir dir;
  const std::string pages = dir.File("pages");
  fs::create_directories(pages);
  for (int p = 0; p < kPageCount; ++p) {
    std::ofstream(pages + "/page" + std::to_string(p) + ".png") << "old " << p;
  }
  ProcessOptions o;
  o.args = {"--headless", "--pages", pages};
  o.input = std::string(200, 'x');
  o.closeInput = false;
  o.waitFor = "1\n";
  o.then = [&](pid_t pid) {
    fs::remove(pages + "/page3.png");
    fs::create_directory(pages + "/page3.png");
    kill(pid, SIGTERM);
  };
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_NE(r.err.find("cannot write the pages: " + pages + "/page3.png: Is a directory"),
            std::string::npos)
      << r.err;
  for (int p = 0; p < kPageCount; ++p) {
    if (p == 3) continue;
    EXPECT_EQ(ReadFile(pages + "/page" + std::to_string(p) + ".png"), "old " + std::to_string(p));
  }
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

// A umask that takes even the owner's read permission gives pages no one
// may read, as it asks, but pages all the same: each is opened again by its
// name for its sync. As root that permission is never asked for, so the run
// is the second user's.
TEST(PageSet, IsWrittenUnderAUmaskWithoutTheOwnersRead) {
  SecondUser user;
  STARBURST_NEED_SECOND_USER(user, false);
  const std::string pages = user.OwnFolder("pages");
  ProcessOptions o;
  o.args = {"--headless", "--pages", pages};
  o.input = std::string(50, 'x');
  o.inChild = [] { umask(0777); };
  user.Run(&o);
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, 0) << r.err;
  for (int p = 0; p < kPageCount; ++p) {
    const std::string page = pages + "/page" + std::to_string(p) + ".png";
    struct stat st {};
    ASSERT_EQ(stat(page.c_str(), &st), 0) << page;
    EXPECT_EQ(st.st_mode & 07777, 0u) << page;
    chmod(page.c_str(), 0600);
  }
  EXPECT_TRUE(PagesWritten(pages));
  EXPECT_TRUE(Temporaries(user.Folder()).empty());
}

// A page's temporary name that holds something else by the time the page is
// synced, or by its rename, fails the page with the reason: nothing else is
// synced as the page or renamed into place, and the target keeps what it held.
struct SwapCase {
  const char* name;
  // Puts something at `side`, which then replaces the temporary name;
  // `elsewhere` is a file outside the folder's temporary names.
  std::function<void(const std::string& side, const std::string& elsewhere)> make;
  bool afterSync = false;  // the swap comes once the page is durable
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

class SwappedTemporary : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwappedTemporary, IsNeitherSyncedNorPlaced) {
  const SwapCase& c = GetParam();
  TempDir dir;
  const std::string target = dir.File("page0.png");
  std::ofstream(target) << "old";
  std::ofstream(dir.File("elsewhere")) << "elsewhere";
  AtomicFile file;
  std::string why;
  ASSERT_TRUE(file.Open(target, &why)) << why;
  ASSERT_TRUE(file.Write("new"));
  ASSERT_TRUE(file.Seal(&why)) << why;
  const std::vector<std::string> temps = Temporaries(dir.Path());
  ASSERT_EQ(temps.size(), 1u);
  if (c.afterSync) {
    ASSERT_TRUE(file.Sync(&why)) << why;
  }
  // Made beside it first, so the file written still exists while the
  // intruder is made, and cannot lend it its inode number.
  const std::string side = dir.File(".side");
  c.make(side, dir.File("elsewhere"));
  ASSERT_EQ(std::rename(side.c_str(), temps[0].c_str()), 0);
  // Before the sync, the sync fails; after it, the rename.
  EXPECT_FALSE(c.afterSync ? file.Place(&why) : file.Sync(&why));
  EXPECT_NE(why.find(target + ": its temporary file " + temps[0] + " was replaced by another file"),
            std::string::npos)
      << why;
  EXPECT_FALSE(file.Place(&why)) << "a failed file is placed after all";
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(ReadFile(dir.File("elsewhere")), "elsewhere");
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

// What can take the temporary name's place.
void AnotherFile(const std::string& side, const std::string&) { std::ofstream(side) << "other"; }
void ALink(const std::string& side, const std::string& elsewhere) {
  fs::create_symlink(elsewhere, side);
}
// Opened again without care, a pipe would hold the run until a writer came.
void APipe(const std::string& side, const std::string&) { mkfifo(side.c_str(), 0600); }

INSTANTIATE_TEST_SUITE_P(Robust, SwappedTemporary,
                         ::testing::Values(SwapCase{"by_another_file", AnotherFile},
                                           SwapCase{"by_a_link", ALink},
                                           SwapCase{"by_a_pipe", APipe},
                                           SwapCase{"by_another_file_after_its_sync",
                                                    AnotherFile, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether process `pid` waits for a lock, as /proc/locks lists it ("->").
bool WaitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string who = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(who) != std::string::npos) return true;
  }
  return false;
}

// Another run that holds the folder's lock (the test stands in for it) is
// waited for: no page of this run is renamed among that run's, and the set
// is written whole once the lock is free.
TEST(PageSet, WaitsForAnotherRunOnTheSameFolder) {
  TempDir dir;
  const std::string pages = dir.File("pages");
  fs::create_directories(pages);
  const int lock = open(pages.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  ProcessOptions o;
  o.args = {"--headless", "--pages", pages};
  o.input = std::string(20, 'x');
  o.waitFor = "1\n";
  bool waited = false, renamedMeanwhile = true;
  o.then = [&](pid_t pid) {
    for (int i = 0; i < 1000 && !waited; ++i) {
      waited = WaitsForALock(pid);
      if (!waited) usleep(10 * 1000);
    }
    renamedMeanwhile = fs::exists(pages + "/page0.png");
    close(lock);
  };
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(waited) << "the run did not wait for the folder's lock";
  EXPECT_FALSE(renamedMeanwhile);
  EXPECT_TRUE(PagesWritten(pages));
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

// A signal while the run waits for another run's lock ends the wait: the
// pages are not written, which the run reports with status 1, and the
// folder keeps what it held.
TEST(PageSet, WaitForAnotherRunEndsOnASignal) {
  TempDir dir;
  const std::string pages = dir.File("pages");
  fs::create_directories(pages);
  std::ofstream(pages + "/page0.png") << "old";
  const int lock = open(pages.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  ProcessOptions o;
  o.args = {"--headless", "--pages", pages};
  o.input = std::string(20, 'x');
  o.waitFor = "1\n";
  o.then = [&](pid_t pid) {
    for (int i = 0; i < 1000 && !WaitsForALock(pid); ++i) usleep(10 * 1000);
    kill(pid, SIGTERM);
  };
  ProcessResult r = RunStarburst(o);
  close(lock);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("waiting for another run to finish writing in " + pages), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("another run was still writing there"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(pages + "/page0.png"), "old");
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

// A signal that comes while the pages are being written leaves them to be
// finished, and then still ends the program as that signal does. strace
// stretches each fsync, so that the signal surely lands there.
TEST(PageSet, ASignalWhileItIsWrittenStillEndsTheRun) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is needed, and must be allowed to trace";
  }
  TempDir dir;
  const std::string pages = dir.File("pages");
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const pid_t tracer = fork();
  if (tracer == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    // The leak check cannot run under a tracer.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    signal(SIGTERM, SIG_DFL);
    execlp("strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
           "inject=fsync:delay_enter=200000", STARBURST_BINARY, "--headless", "--pages",
           pages.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  // The input ends at once: the run is over, and the pages are written.
  close(in[1]);
  bool signalled = false;
  for (int i = 0; i < 3000 && !signalled; ++i) {
    for (const std::string& name : Temporaries(dir.Path())) {
      if (name.find("/.page") == std::string::npos) continue;
      std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" +
                             std::to_string(tracer) + "/children");
      pid_t program = 0;
      if (children >> program && program > 0) signalled = kill(program, SIGTERM) == 0;
      break;
    }
    if (!signalled) usleep(10 * 1000);
  }
  EXPECT_TRUE(signalled) << "no temporary page appeared";
  int status = 0;
  ASSERT_EQ(waitpid(tracer, &status, 0), tracer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  EXPECT_TRUE(PagesWritten(pages));
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

// A fault signal that another process sends (systemd's watchdog sends
// SIGABRT) while the pages are renamed finds the program sound: the renames
// are finished before it ends, so the folder holds one whole set, the new
// one. strace stretches each rename, so that the signal lands among them.
class FaultAmongTheRenames : public ::testing::TestWithParam<int> {};

TEST_P(FaultAmongTheRenames, LeavesOneWholeSet) {
  const int sig = GetParam();
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is needed, and must be allowed to trace";
  }
  TempDir dir;
  const std::string pages = dir.File("pages");
  fs::create_directories(pages);
  for (int p = 0; p < kPageCount; ++p) {
    std::ofstream(pages + "/page" + std::to_string(p) + ".png") << "old " << p;
  }
  const pid_t tracer = fork();
  if (tracer == 0) {
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);  // no key script: the input ends at once
    dup2(devnull, 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    signal(sig, SIG_DFL);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    execlp("strace", "strace", "-f", "-qq", "-o", "/dev/null", "-e",
           "trace=rename,renameat,renameat2", "-e",
           "inject=rename,renameat,renameat2:delay_enter=100000", STARBURST_BINARY,
           "--headless", "--cycles", "1", "--pages", pages.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool signalled = false;
  for (int i = 0; i < 6000 && !signalled; ++i) {
    if (ReadFile(pages + "/page0.png").rfind("old", 0) != 0) {
      std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" +
                             std::to_string(tracer) + "/children");
      pid_t program = 0;
      if (children >> program && program > 0) signalled = kill(program, sig) == 0;
    }
    if (!signalled) usleep(5 * 1000);
  }
  EXPECT_TRUE(signalled) << "no page was renamed";
  int status = 0;
  ASSERT_EQ(waitpid(tracer, &status, 0), tracer);
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == sig) ||
              (WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig))
      << status;
  EXPECT_TRUE(PagesWritten(pages)) << "some pages are still the old ones";
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Robust, FaultAmongTheRenames,
                         ::testing::Values(SIGABRT, SIGSEGV, SIGTRAP, SIGSYS),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A recording that outgrows what the file may hold (a full disk fails the
// same way) keeps every frame that fit, as a complete file, and the run
// reports it with status 1. The limit is on each file, so the pages fit.
// The kernel's SIGXFSZ that comes with the failed write is no request to
// end, whether the program starts with it ignored or not.
class FileSizeLimit : public ::testing::TestWithParam<bool> {};

TEST_P(FileSizeLimit, KeepsTheFramesThatFit) {
  const bool ignored = GetParam();
  TempDir dir;
  constexpr rlim_t kLimit = 256 * 1024;
  ProcessOptions o = Outputs(dir, std::string(3056, 'x'));
  o.inChild = [ignored] {
    signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
    rlimit most{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &most);
  };
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("the recording keeps its first"), std::string::npos) << r.err;
  std::optional<DecodedGif> gif = DecodeGif(dir.File("run.gif"));
  ASSERT_TRUE(gif);
  EXPECT_GT(gif->frames.size(), 10u);
  EXPECT_LE(fs::file_size(dir.File("run.gif")), kLimit);
  EXPECT_TRUE(PagesWritten(dir.File("pages")));
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Recording, FileSizeLimit, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "signal_ignored" : "signal_caught");
});

// Too little address space (ulimit -v) gives a line that says so, never a
// bare std::bad_alloc, and every output that can still be written is: the
// pages and each recording are whole, or a line says why not, and no
// temporary is left. Where memory runs out depends on the build, so the
// limits are walked from the lowest at which the program gets to speak for
// itself (below it, the loader or the C++ runtime cannot even start it) up
// to one at which the whole run fits.
TEST(TooLittleMemory, SaysSoAndWritesWhatItCan) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than any such limit";
#endif
  auto runAt = [](long kib, const TempDir& dir, std::size_t keys = 3056) {
    ProcessOptions o = Outputs(dir, std::string(keys, 'x'));
    o.args = {"--headless", "--pages", dir.File("pages"), "--record", dir.File("run.webp"),
              "--frames", dir.File("frames")};
    o.inChild = [kib] {
      rlimit space{rlim_t(kib) * 1024, rlim_t(kib) * 1024};
      setrlimit(RLIMIT_AS, &space);
    };
    return RunStarburst(o);
  };
  // With no keys, the run ends at the first key poll. A run that dies of a
  // signal there has not got to speak for itself (the libraries the build
  // links in can fault while they load, before any code of the program's).
  auto starts = [&](long kib) {
    TempDir dir;
    const ProcessResult r = runAt(kib, dir, 0);
    return r.status < 128 && (r.err.empty() || r.err.rfind("starburst: ", 0) == 0);
  };
  long low = 1024, high = 1 << 20;
  ASSERT_TRUE(starts(high));
  while (high - low > 64) {
    const long middle = (low + high) / 2;
    (starts(middle) ? high : low) = middle;
  }
  bool outOfMemory = false, whole = false;
  for (long kib = high; kib < high + (32 << 10) && !whole; kib += 1024) {
    SCOPED_TRACE(::testing::Message() << kib << " KiB");
    TempDir dir;
    const ProcessResult r = runAt(kib, dir);
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << r.status << ": " << r.err;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.rfind("starburst: ", 0), 0u) << line;
      EXPECT_EQ(line.find("bad_alloc"), std::string::npos) << line;
    }
    outOfMemory = outOfMemory || r.err.find("out of memory") != std::string::npos;
    if (r.status != 2) {
      EXPECT_TRUE(PagesWritten(dir.File("pages")) ||
                  r.err.find("cannot write the pages: ") != std::string::npos)
          << r.err;
      EXPECT_TRUE(fs::exists(dir.File("run.webp")) ||
                  r.err.find("cannot write the recording: ") != std::string::npos)
          << r.err;
    }
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
    whole = r.status == 0;
  }
  EXPECT_TRUE(outOfMemory) << "no limit ran out of memory";
  EXPECT_TRUE(whole) << "no limit let the whole run fit";
}

// A large object on huge pages: zeroed and 2 MB aligned where the mapping
// can be had, and made as any other where the address space is too tight
// for it (the mapping asks for 4 MB a moment).
TEST(HugeMemory, HoldsTheObjectOrFallsBackWhereTheSpaceIsTight) {
  struct Big {
    std::array<std::uint8_t, 600000> bytes{};
    int marker = 7;
  };
  auto check = [](bool wantHuge) {
    HugePtr<Big> big = MakeHuge<Big>();
    const bool aligned = reinterpret_cast<std::uintptr_t>(big.get()) % (std::uintptr_t{2} << 20) == 0;
    const bool zero = std::all_of(big->bytes.begin(), big->bytes.end(), [](auto b) { return b == 0; });
    return big.get_deleter().huge == wantHuge && (aligned || !wantHuge) && zero && big->marker == 7;
  };
  EXPECT_TRUE(check(true));
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than any such limit";
#endif
  // In a child, with room for the object but not for the mapping.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                        (rlim_t{3} << 20);
    rlimit space{room, room};
    setrlimit(RLIMIT_AS, &space);
    _exit(check(false) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace starburst::testing
