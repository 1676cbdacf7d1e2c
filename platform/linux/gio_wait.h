// GioWait: waits on the calling thread, within a bounded time, for GIO's
// asynchronous operations, for a program that has no main loop of its own (the
// `orvane` command) or must not run the one it has (a host's thread).
//
// While a GioWait lives, the operations started on its thread report to a main
// context of its own, the thread's default context until the GioWait is destroyed,
// so that waiting runs nothing but those operations. When the time is up, the
// operation is cancelled through cancellable() and given a moment to report; one that
// still does not report is left behind (its small state is then never freed), never
// waited for without bound.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>

namespace orvane::linux_platform {

class GioWait {
 public:
  using Clock = std::chrono::steady_clock;

  GioWait();
  ~GioWait();
  GioWait(const GioWait&) = delete;
  GioWait& operator=(const GioWait&) = delete;

  // Cancelled when an operation runs out of time; give it to every operation.
  GCancellable* cancellable() const { return cancellable_; }

  // Calls start with the callback and user data to hand to one GIO asynchronous
  // function, and runs the context until that operation has reported or deadline has
  // passed. The operation's result, to be finished with its own _finish function and
  // then released with g_object_unref; null when the time ran out.
  GAsyncResult* run(const std::function<void(GAsyncReadyCallback, gpointer)>& start,
                    Clock::time_point deadline);

 private:
  GMainContext* context_;
  GCancellable* cancellable_;
};

}  // namespace orvane::linux_platform
