/*
 * Merges the desktop's settings sources into one Appearance and derives a language tag and a
 * currency from the POSIX locale. A change in GSettings, GTK or the portal ends in changed(),
 * which queues a single idle callback; that runs notify(), which computes the appearance again and
 * calls the handlers if it differs from reported_. The portal's answer arrives later than the
 * other sources and is kept in portalScheme_, where appearance() looks first. Callbacks hold a raw
 * this pointer, so the destructor cancels, unsubscribes and disconnects them all.
 */
#include "platform/gtk/gtk_system_settings.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unicode/locid.h>
#include <unicode/ucurr.h>

#include <clocale>
#include <cstdlib>
#include <utility>

#include "platform/gtk/bus_connection.h"
#include "platform/gtk/gsettings_reader.h"

namespace morvi::platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";

// Folds ASCII letters alone, whatever the locale, which lets theme names such as "Adwaita-Dark" be
// compared with fixed lowercase text.
std::string lowercase(std::string text) {
  for (char& c : text) c = g_ascii_tolower(c);
  return text;
}

// Tells a real locale from the placeholders, ignoring encoding and modifier: "C.UTF-8" is cut to
// "C" and rejected, "de_DE.UTF-8" is cut to "de_DE" and accepted.
bool meaningful(const char* locale) {
  if (locale == nullptr || *locale == '\0') return false;
  const std::string name = locale;
  const std::string base = name.substr(0, name.find_first_of(".@"));
  return base != "C" && base != "POSIX";
}

// The locale the process runs in for one category; the environment when the program never set
// one (setlocale answers "C" until then).
std::string localeFor(int category, const char* variable) {
  // A null second argument queries the locale without changing it. The result is copied into a
  // string because a later setlocale call may overwrite it.
  if (const char* current = std::setlocale(category, nullptr); meaningful(current)) return current;
  // Follows the POSIX order of precedence, but passes over a "C" value as if it were unset. With
  // LC_ALL unset, LC_NUMERIC=de_DE.UTF-8 and LANG=en_US.UTF-8, the category variable wins and
  // de_DE.UTF-8 is returned.
  for (const char* name : {"LC_ALL", variable, "LANG"}) {
    if (const char* value = std::getenv(name); meaningful(value)) return value;
  }
  return "C";
}

// Older portals wrap the value in one more variant than newer ones.
std::optional<unsigned> schemeValue(GVariant* value) {
  // Takes a reference of its own, so the loop can release each wrapper after opening it and the
  // caller's value stays untouched. A variant around uint32 1 takes one pass, a bare uint32 1
  // none; both give 1, and another type gives nothing.
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* unwrapped = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = unwrapped;
  }
  std::optional<unsigned> scheme;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(inner);
  g_variant_unref(inner);
  return scheme;
}

}  // namespace

GtkSystemSettings::GtkSystemSettings()
    : interface_(GSettingsReader::open("org.gnome.desktop.interface")),
      accessibility_(GSettingsReader::open("org.gnome.desktop.a11y.interface")),
      gtk_(gtk_settings_get_default()),
      cancellable_(g_cancellable_new()) {
  // One callback serves both kinds of signal: GSettings "changed" and GObject "notify" each pass
  // two pointers before the user data.
  const auto onChange =
      +[](gpointer, gpointer, gpointer self) { static_cast<GtkSystemSettings*>(self)->changed(); };
  if (interface_ != nullptr) {
    g_signal_connect(interface_, "changed::color-scheme", G_CALLBACK(onChange), this);
    g_signal_connect(interface_, "changed::enable-animations", G_CALLBACK(onChange), this);
  }
  if (accessibility_ != nullptr) {
    g_signal_connect(accessibility_, "changed::high-contrast", G_CALLBACK(onChange), this);
  }
  if (gtk_ != nullptr) {
    // gtk_settings_get_default returns a borrowed object; this reference pairs with the unref in
    // the destructor.
    g_object_ref(gtk_);
    for (const char* property : {"notify::gtk-theme-name", "notify::gtk-enable-animations"}) {
      g_signal_connect(gtk_, property, G_CALLBACK(onChange), this);
    }
    // Read once, before any window of ours sets it to its own appearance: afterwards the value is
    // the program's choice, not the user's.
    gboolean preferDark = FALSE;
    g_object_get(gtk_, "gtk-application-prefer-dark-theme", &preferDark, nullptr);
    userPrefersDark_ = preferDark != FALSE;
  }
  // Must follow the connects above. It sets the baseline for notify(), and GSettings reports
  // changes only for keys that were read while a handler was connected.
  reported_ = appearance();

  // Without a session bus the portal is simply not there, and the other sources still answer.
  whenBusReady(G_BUS_TYPE_SESSION, cancellable_, [this](GDBusConnection* bus) { connectPortal(bus); });
}

GtkSystemSettings::~GtkSystemSettings() {
  // Must come before the rest is torn down: a pending portal call then ends with an error, and its
  // callback returns without using this object.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  // A queued idle callback would otherwise run later with a dangling pointer.
  if (pendingNotice_ != 0) g_source_remove(pendingNotice_);
  if (bus_ != nullptr) {
    if (portalSubscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, portalSubscription_);
    g_object_unref(bus_);
  }
  for (GObject* object : {G_OBJECT(interface_), G_OBJECT(accessibility_), G_OBJECT(gtk_)}) {
    if (object == nullptr) continue;
    g_signal_handlers_disconnect_by_data(object, this);
    g_object_unref(object);
  }
}

// Subscribes first and reads afterwards, so a change made in between is not missed.
void GtkSystemSettings::connectPortal(GDBusConnection* bus) {
  bus_ = bus;
  const auto settingChanged = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The two strings are borrowed from parameters and must not be freed; the variant is a new
    // reference and is released below.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    // The subscription already filters on the namespace, its first argument, but not on the key,
    // so other appearance settings arrive here too.
    if (g_strcmp0(space, kAppearanceNamespace) == 0 && g_strcmp0(key, "color-scheme") == 0) {
      static_cast<GtkSystemSettings*>(self)->setPortalScheme(schemeValue(value));
    }
    g_variant_unref(value);
  };
  portalSubscription_ = g_dbus_connection_signal_subscribe(
      bus_, kPortalName, kPortalSettings, "SettingChanged", kPortalPath, kAppearanceNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE, settingChanged, this, nullptr);

  const auto answered = [](GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
      // No portal in this session (or an old one without the key): GNOME's and GTK's settings
      // decide. Not worth a log line, and after a cancel the object is gone.
      g_error_free(error);
      return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    static_cast<GtkSystemSettings*>(self)->setPortalScheme(schemeValue(value));
    g_variant_unref(value);
    g_variant_unref(reply);
  };
  // Without the no-auto-start flag, the bus may launch the portal to answer this call.
  g_dbus_connection_call(bus_, kPortalName, kPortalPath, kPortalSettings, "Read",
                         g_variant_new("(ss)", kAppearanceNamespace, "color-scheme"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, answered, this);
}

// An empty value, from an answer of an unexpected type, also clears an earlier choice, and the
// decision falls back to GNOME and GTK.
void GtkSystemSettings::setPortalScheme(std::optional<unsigned> scheme) {
  portalScheme_ = scheme;
  changed();
}

Appearance GtkSystemSettings::appearance() const {
  Appearance appearance;

  const std::string theme = [this] {
    gchar* name = nullptr;
    if (gtk_ != nullptr) g_object_get(gtk_, "gtk-theme-name", &name, nullptr);
    std::string result = name ? lowercase(name) : "";
    g_free(name);
    return result;
  }();

  const auto scheme = GSettingsReader::text(interface_, "color-scheme");
  // An empty optional equals neither number, so both "no answer" and 0 fall through. With the
  // portal at 2 and GNOME at "prefer-dark" the result is light; with the portal at 0, GNOME at
  // "default" and the theme "Adwaita-dark" it is dark.
  if (portalScheme_ == 1u || portalScheme_ == 2u) {
    appearance.dark = portalScheme_ == 1u;
  } else if (scheme == "prefer-dark" || scheme == "prefer-light") {
    appearance.dark = scheme == "prefer-dark";
  } else {
    appearance.dark = userPrefersDark_ || theme.ends_with("-dark");
  }

  appearance.increaseContrast = GSettingsReader::flag(accessibility_, "high-contrast").value_or(false) ||
                                theme.starts_with("highcontrast");
  // No source offers this setting by itself, so it follows the contrast.
  appearance.reduceTransparency = appearance.increaseContrast;

  // Starts as TRUE so that a missing GtkSettings does not count as a wish for less motion. Either
  // source can switch animations off; both must allow them to keep them on.
  gboolean gtkAnimations = TRUE;
  if (gtk_ != nullptr) g_object_get(gtk_, "gtk-enable-animations", &gtkAnimations, nullptr);
  const bool animations =
      GSettingsReader::flag(interface_, "enable-animations").value_or(true) && gtkAnimations != FALSE;
  appearance.reduceMotion = !animations;
  return appearance;
}

std::string GtkSystemSettings::localeTag() const {
  return languageTag(localeFor(LC_NUMERIC, "LC_NUMERIC"));
}

// Uses the monetary category, so it can differ from localeTag(): LC_NUMERIC=en_US with
// LC_MONETARY=de_DE gives "en-US" and "EUR".
std::string GtkSystemSettings::currencyCode() const {
  return currencyFor(languageTag(localeFor(LC_MONETARY, "LC_MONETARY")));
}

void GtkSystemSettings::onAppearanceChanged(std::function<void()> handler) {
  if (handler) handlers_.push_back(std::move(handler));
}

// Switching a theme changes several settings at once; they are answered together from the main
// loop, after the last of them arrived.
void GtkSystemSettings::changed() {
  if (pendingNotice_ != 0) return;
  pendingNotice_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* settings = static_cast<GtkSystemSettings*>(self);
        // Cleared before the handlers run, so a change they cause can queue another notice, and
        // the destructor does not remove a source that is about to end by itself.
        settings->pendingNotice_ = 0;
        settings->notify();
        return G_SOURCE_REMOVE;
      },
      this);
}

// A setting switched there and back before the main loop gets here equals reported_ and is not
// announced.
void GtkSystemSettings::notify() {
  const Appearance now = appearance();
  if (now == reported_) return;
  reported_ = now;
  // A copy: a handler may subscribe another one.
  const auto handlers = handlers_;
  for (const auto& handler : handlers) handler();
}

std::string GtkSystemSettings::languageTag(const std::string& posixLocale) {
  // Encoding and modifier are dropped before ICU sees the name: "ca_ES@valencia" becomes "ca_ES"
  // and then "ca-ES".
  const std::string base = posixLocale.substr(0, posixLocale.find_first_of(".@"));
  if (!meaningful(base.c_str())) return "en-US";
  const icu::Locale locale(base.c_str());
  if (locale.isBogus() || *locale.getLanguage() == '\0') return "en-US";
  UErrorCode status = U_ZERO_ERROR;
  const std::string tag = locale.toLanguageTag<std::string>(status);
  if (U_FAILURE(status) || tag.empty() || tag == "und") return "en-US";
  return tag;
}

// Goes from the tag to an ICU locale and its region: "de-DE" has the country DE and gives "EUR",
// while plain "de" has none and gives "USD".
std::string GtkSystemSettings::currencyFor(const std::string& tag) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
  if (U_FAILURE(status) || *locale.getCountry() == '\0') return "USD";
  // Room for three letters and the terminator.
  UChar code[4] = {};
  const int32_t length = ucurr_forLocale(locale.getName(), code, 4, &status);
  if (U_FAILURE(status) || length != 3) return "USD";
  std::string result;
  for (int i = 0; i < 3; ++i) {
    // Once the unit is known to lie between A and Z, narrowing it to char loses nothing.
    if (code[i] < u'A' || code[i] > u'Z') return "USD";
    result += static_cast<char>(code[i]);
  }
  return result;
}

}  // namespace morvi::platform
