#include "platform/linux/gio_wait.h"

#include <algorithm>

namespace orvane::linux_platform {

namespace {

// How long a cancelled operation may take to report before it is left behind.
constexpr std::chrono::milliseconds cancelGrace{1000};

// One operation's state. It lives on the heap because an operation that is left
// behind may still report after run() has returned; it then frees this itself.
struct Operation {
  bool finished = false;
  bool abandoned = false;
  GAsyncResult* result = nullptr;
};

void operationFinished(GObject*, GAsyncResult* result, gpointer data) {
  auto* operation = static_cast<Operation*>(data);
  if (operation->abandoned) {
    delete operation;
    return;
  }
  operation->result = G_ASYNC_RESULT(g_object_ref(result));
  operation->finished = true;
}

gboolean timeIsUp(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

// A timer on context that sets flag after delay; removed when this goes.
class Timer {
 public:
  Timer(GMainContext* context, std::chrono::milliseconds delay, bool& flag)
      : source_(g_timeout_source_new(static_cast<guint>(
            std::max<std::int64_t>(0, std::min<std::int64_t>(delay.count(), G_MAXUINT))))) {
    g_source_set_callback(source_, timeIsUp, &flag, nullptr);
    g_source_attach(source_, context);
  }
  ~Timer() {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

 private:
  GSource* source_;
};

// Runs context until operation has reported or delay has passed.
void runFor(GMainContext* context, const Operation& operation, std::chrono::milliseconds delay) {
  bool timedOut = false;
  const Timer timer(context, delay, timedOut);
  while (!operation.finished && !timedOut) g_main_context_iteration(context, TRUE);
}

std::chrono::milliseconds until(GioWait::Clock::time_point deadline) {
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - GioWait::Clock::now());
}

}  // namespace

GioWait::GioWait() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
  g_main_context_push_thread_default(context_);
}

GioWait::~GioWait() {
  g_main_context_pop_thread_default(context_);
  g_object_unref(cancellable_);
  g_main_context_unref(context_);
}

GAsyncResult* GioWait::run(const std::function<void(GAsyncReadyCallback, gpointer)>& start,
                           Clock::time_point deadline) {
  auto* operation = new Operation;
  start(operationFinished, operation);
  runFor(context_, *operation, until(deadline));
  if (operation->finished) {
    GAsyncResult* result = operation->result;
    delete operation;
    return result;
  }
  g_cancellable_cancel(cancellable_);
  runFor(context_, *operation, cancelGrace);
  if (operation->finished) {
    g_object_unref(operation->result);
    delete operation;
  } else {
    operation->abandoned = true;
  }
  return nullptr;
}

}  // namespace orvane::linux_platform
