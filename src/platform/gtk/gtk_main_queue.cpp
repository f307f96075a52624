#include "platform/gtk/gtk_main_queue.h"

#include <glib.h>

#include <cmath>
#include <utility>

namespace morvi::platform {

namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<std::function<void()>*>(data); }

guint milliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  return static_cast<guint>(std::min(seconds * 1000.0, 4.0e9));
}

}  // namespace

struct GtkMainQueue::Timer {
  GtkMainQueue* queue;
  TimerId id;
  bool repeat;
  std::function<void()> task;
};

GtkMainQueue::~GtkMainQueue() {
  for (const auto& [id, source] : sources_) g_source_remove(source);
}

void GtkMainQueue::post(std::function<void()> task) {
  // g_idle_add_full is safe from any thread: it attaches to the default (main) context.
  g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new std::function<void()>(std::move(task)), deleteTask);
}

MainQueue::TimerId GtkMainQueue::after(double seconds, std::function<void()> task) {
  return schedule(seconds, false, std::move(task));
}

MainQueue::TimerId GtkMainQueue::every(double seconds, std::function<void()> task) {
  return schedule(seconds, true, std::move(task));
}

void GtkMainQueue::cancel(TimerId timer) {
  const auto found = sources_.find(timer);
  if (found == sources_.end()) return;
  const guint source = found->second;
  sources_.erase(found);
  g_source_remove(source);
}

MainQueue::TimerId GtkMainQueue::schedule(double seconds, bool repeat, std::function<void()> task) {
  const TimerId id = nextId_++;
  auto* timer = new Timer{this, id, repeat, std::move(task)};
  const auto fire = [](gpointer data) -> gboolean {
    auto* timer = static_cast<Timer*>(data);
    if (!timer->repeat) timer->queue->sources_.erase(timer->id);
    // A copy: the task may cancel its own timer, which frees `timer`.
    auto task = timer->task;
    const bool repeat = timer->repeat;
    task();
    return repeat ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  };
  const auto destroy = [](gpointer data) { delete static_cast<Timer*>(data); };
  sources_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds(seconds), fire, timer, destroy);
  return id;
}

}  // namespace morvi::platform
