#include "platform/gtk/gtk_hot_keys.h"

#include <gtk/gtk.h>
#include <keybinder.h>

#include <cstdint>
#include <utility>

namespace morvi::platform {

struct GtkHotKeyBinder::Binding {
  std::string accelerator;  // in GTK's canonical spelling, as handed to keybinder
  uint64_t generation = 0;
  std::function<void()> action;
  std::weak_ptr<Bindings> owner;
};

struct GtkHotKeyBinder::Bindings {
  std::map<std::string, std::unique_ptr<Binding>> byAccelerator;
  uint64_t nextGeneration = 1;
};

namespace {

// One spelling per combination ("<Ctrl><Alt>d" and "<Control><Alt>D" are the same keys), so
// binding a combination again replaces the earlier binding instead of grabbing the keys twice.
std::string canonical(const std::string& accelerator) {
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
  if (key == 0) return {};
  gchar* name = gtk_accelerator_name(key, modifiers);
  std::string result = name ? name : "";
  g_free(name);
  return result;
}

bool keybinderReady() {
  static const bool ready = [] {
    if (gdk_display_get_default() == nullptr) return false;
    keybinder_init();
    return keybinder_supported() != FALSE;
  }();
  return ready;
}

}  // namespace

GtkHotKeyBinder::GtkHotKeyBinder() : bindings_(std::make_shared<Bindings>()) {}

GtkHotKeyBinder::~GtkHotKeyBinder() {
  while (!bindings_->byAccelerator.empty()) release(bindings_->byAccelerator.begin()->first);
}

bool GtkHotKeyBinder::bind(const std::string& accelerator, std::function<void()> action) {
  const std::string normalized = canonical(accelerator);
  if (normalized.empty() || !action || !keybinderReady()) return false;
  release(normalized);

  auto binding = std::make_unique<Binding>(
      Binding{normalized, bindings_->nextGeneration++, std::move(action), bindings_});
  if (!keybinder_bind(normalized.c_str(), &GtkHotKeyBinder::pressed, binding.get())) return false;
  bindings_->byAccelerator[normalized] = std::move(binding);
  return true;
}

void GtkHotKeyBinder::unbind(const std::string& accelerator) {
  const std::string normalized = canonical(accelerator);
  if (!normalized.empty()) release(normalized);
}

// keybinder calls its handlers while it walks its own list of bindings, so an action that binds or
// unbinds (re-registering the hot keys does) must not run inside the call: the press is handed to
// the main loop, and it runs only if the same binding is still in place by then.
void GtkHotKeyBinder::pressed(const char*, void* data) {
  const auto* binding = static_cast<const Binding*>(data);
  struct Press {
    std::weak_ptr<Bindings> owner;
    std::string accelerator;
    uint64_t generation;
  };
  const auto run = [](gpointer data) -> gboolean {
    const auto* press = static_cast<const Press*>(data);
    const auto bindings = press->owner.lock();
    if (!bindings) return G_SOURCE_REMOVE;
    const auto found = bindings->byAccelerator.find(press->accelerator);
    if (found == bindings->byAccelerator.end() || found->second->generation != press->generation) {
      return G_SOURCE_REMOVE;
    }
    // A copy: the action may unbind its own combination.
    const auto action = found->second->action;
    action();
    return G_SOURCE_REMOVE;
  };
  const auto destroy = [](gpointer data) { delete static_cast<Press*>(data); };
  g_idle_add_full(G_PRIORITY_DEFAULT, run,
                  new Press{binding->owner, binding->accelerator, binding->generation}, destroy);
}

void GtkHotKeyBinder::release(const std::string& normalized) {
  const auto found = bindings_->byAccelerator.find(normalized);
  if (found == bindings_->byAccelerator.end()) return;
  keybinder_unbind(normalized.c_str(), &GtkHotKeyBinder::pressed);
  bindings_->byAccelerator.erase(found);
}

}  // namespace morvi::platform
