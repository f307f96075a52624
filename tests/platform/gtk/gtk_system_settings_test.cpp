#include "platform/gtk/gtk_system_settings.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/gtk/fake_bus_service.h"
#include "platform/gtk/gtk_test_support.h"

namespace morvi::platform {
namespace {

constexpr const char* kPortalXml = R"(
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>)";

TEST(GtkSystemSettings, LocaleNamesBecomeLanguageTagsAndCurrencies) {
  const struct {
    const char* posix;
    const char* tag;
  } tags[] = {
      {"de_DE.UTF-8", "de-DE"}, {"en_GB", "en-GB"},   {"pt_BR.utf8@euro", "pt-BR"}, {"fr", "fr"},
      {"C", "en-US"},           {"C.UTF-8", "en-US"}, {"POSIX", "en-US"},           {"", "en-US"},
  };
  for (const auto& [posix, tag] : tags) EXPECT_EQ(GtkSystemSettings::languageTag(posix), tag) << posix;

  const struct {
    const char* tag;
    const char* currency;
  } currencies[] = {
      {"de-DE", "EUR"}, {"ja-JP", "JPY"}, {"en-GB", "GBP"}, {"en-US", "USD"}, {"fr", "USD"}, {"", "USD"},
  };
  for (const auto& [tag, currency] : currencies)
    EXPECT_EQ(GtkSystemSettings::currencyFor(tag), currency) << tag;
}

// Without a portal the session's defaults answer: light, motion and transparency on. With one,
// its colour scheme decides, and its changes arrive once per real change.
TEST(GtkSystemSettings, FollowsTheSettingsPortalWhenOneRuns) {
  ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
  {
    GtkSystemSettings settings;
    EXPECT_EQ(settings.appearance(), Appearance{});
  }

  guint32 scheme = 1;
  test::FakeBusService portal("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kPortalXml,
                              [&](const std::string& method, GVariant* parameters) -> GVariant* {
                                const gchar* space = nullptr;
                                const gchar* key = nullptr;
                                g_variant_get(parameters, "(&s&s)", &space, &key);
                                if (method != "Read" || g_strcmp0(space, "org.freedesktop.appearance") != 0 ||
                                    g_strcmp0(key, "color-scheme") != 0) {
                                  return nullptr;
                                }
                                // Portals before version 2 wrap the value twice.
                                return g_variant_new("(v)",
                                                     g_variant_new_variant(g_variant_new_uint32(scheme)));
                              });
  ASSERT_TRUE(portal.owned());

  GtkSystemSettings settings;
  int notices = 0;
  settings.onAppearanceChanged([&] { ++notices; });
  ASSERT_TRUE(test::runUntil([&] { return settings.appearance().dark; }));
  test::FakeBusService::settle();
  EXPECT_EQ(notices, 1);

  const auto change = [&](guint32 value) {
    portal.emit(
        "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(value)));
  };
  change(2);
  test::FakeBusService::settle();
  EXPECT_FALSE(settings.appearance().dark);
  EXPECT_EQ(notices, 2);

  // A burst that ends where it began is no change at all.
  change(1);
  change(2);
  test::FakeBusService::settle();
  EXPECT_FALSE(settings.appearance().dark);
  EXPECT_EQ(notices, 2);
}

}  // namespace
}  // namespace morvi::platform
