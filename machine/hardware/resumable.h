// The machine as a coroutine that its host runs. Each step of the program
// that can reach a key poll is a Task; a poll suspends the whole chain of
// them and hands the host what the machine waits for. The host answers (it
// follows the pace, takes the events that came) and resumes it; the machine
// itself never waits. So a browser page can run it between display frames,
// and a native front end in one plain loop.
#pragma once

#if __has_include(<coroutine>)
#include <coroutine>
namespace starburst::coro {
using std::coroutine_handle;
using std::suspend_always;
}  // namespace starburst::coro
#else
// The page's compiler has the coroutines of C++20 but its library only
// under their earlier name.
#include <experimental/coroutine>
namespace starburst::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
}  // namespace starburst::coro
#endif

#include <exception>
#include <optional>
#include <utility>

#include "machine/hardware/frontend.h"

namespace starburst {

// What the machine waits for when it stops.
struct Wait {
  enum class Kind {
    kPoll,   // a key poll: the front end's Sync, at `poll`'s time
    kInput,  // the redirected input has no byte yet: wait until it may
    kEnd,    // the run is over
  };
  Kind kind = Kind::kEnd;
  Poll poll{};
};

template <typename T>
class Task;

namespace task {

// A step hands control back by plain calls and returns, not by tail calls
// from one coroutine to the next: the page's WebAssembly has no tail calls.
// The depth this costs is that of the chain of steps, a handful.
struct PromiseBase {
  // The step that awaits this one; none for the outermost.
  coro::coroutine_handle<> continuation;
  std::exception_ptr thrown;
  // Set while the awaiter runs the step: one that ends then returns to it.
  bool runInline = false;

  // A step starts when it is awaited.
  coro::suspend_always initial_suspend() noexcept { return {}; }
  // A step that ends after it stopped at a poll goes on with the one that
  // awaited it.
  struct Final {
    bool await_ready() noexcept { return false; }
    template <typename Promise>
    void await_suspend(coro::coroutine_handle<Promise> h) noexcept {
      PromiseBase& promise = h.promise();
      if (promise.runInline || !promise.continuation) return;
      // The awaiting step may end this one's frame: nothing here touches it
      // after the call.
      coro::coroutine_handle<> next = promise.continuation;
      next.resume();
    }
    void await_resume() noexcept {}
  };
  Final final_suspend() noexcept { return {}; }
  // What a step throws, its awaiter throws again.
  void unhandled_exception() { thrown = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  void return_value(T v) { value.emplace(std::move(v)); }
  T Result() {
    if (thrown) std::rethrow_exception(thrown);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object();
  void return_void() {}
  void Result() {
    if (thrown) std::rethrow_exception(thrown);
  }
};

}  // namespace task

// A step of the program that may stop at a key poll. `co_await` runs it to
// its end and gives its result, or throws what it threw.
template <typename T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = task::Promise<T>;
  using Handle = coro::coroutine_handle<promise_type>;

  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Task() {
    if (handle_) handle_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  // Runs the step at once; the awaiting one stops only if it did.
  bool await_suspend(coro::coroutine_handle<> awaiting) {
    promise_type& promise = handle_.promise();
    promise.continuation = awaiting;
    promise.runInline = true;
    handle_.resume();
    promise.runInline = false;
    return !handle_.done();
  }
  T await_resume() { return handle_.promise().Result(); }

  // For the outermost step: where it starts, whether it is over, and its
  // result once it is.
  coro::coroutine_handle<> Start() const { return handle_; }
  bool Done() const { return handle_.done(); }
  T Result() { return handle_.promise().Result(); }

 private:
  Handle handle_;
};

namespace task {
template <typename T>
Task<T> Promise<T>::get_return_object() {
  return Task<T>(Task<T>::Handle::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
  return Task<void>(Task<void>::Handle::from_promise(*this));
}
}  // namespace task

// Where the machine stopped, what for, and the host's answer. The one poll
// that stops the machine awaits Stop; the host resumes it with Resume.
class Suspension {
 public:
  struct Awaiter {
    Suspension& at;
    Wait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(coro::coroutine_handle<> h) noexcept {
      at.resumeAt_ = h;
      at.wait_ = wait;
    }
    // The host's answer threw (its window was closed): the machine takes it
    // as thrown by the poll.
    void await_resume() {
      if (at.answerThrew_) std::rethrow_exception(std::exchange(at.answerThrew_, nullptr));
    }
  };
  Awaiter Stop(Wait wait) { return Awaiter{*this, wait}; }

  // Runs `task` from where it stopped (or its start) until it stops again
  // or ends; `answerThrew` is what the host's answer to the last wait threw.
  // Returns what it waits for; kEnd once it is over.
  template <typename T>
  Wait Resume(Task<T>& task, std::exception_ptr answerThrew = nullptr) {
    if (task.Done()) return Wait{};
    answerThrew_ = std::move(answerThrew);
    coro::coroutine_handle<> next = resumeAt_ ? std::exchange(resumeAt_, {}) : task.Start();
    next.resume();
    if (task.Done()) return Wait{};
    return wait_;
  }

  // Runs `task` to its end on this thread, each wait answered by
  // `answer(wait)` (which may throw into the machine), and gives its result.
  template <typename T, typename Answer>
  T Complete(Task<T> task, Answer&& answer) {
    for (Wait w = Resume(task); w.kind != Wait::Kind::kEnd;) {
      std::exception_ptr threw;
      try {
        answer(w);
      } catch (...) {
        threw = std::current_exception();
      }
      w = Resume(task, std::move(threw));
    }
    resumeAt_ = {};
    return task.Result();
  }

 private:
  coro::coroutine_handle<> resumeAt_;
  Wait wait_;
  std::exception_ptr answerThrew_;
};

}  // namespace starburst
