/*
 * Checks how accelerated compositing is decided and that a web view obeys the decision. The first
 * test hands decide() a table of environments and device folders, so the cases need no real GPU
 * and no change to the process's own variables. The second takes the decision from enabled() and
 * compares it with the policy in a new view's settings.
 */
#include "platform/gtk/webkit_compositing.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "platform/gtk/gtk_test_support.h"
#include "platform/gtk/gtk_web_context.h"
#include "platform/gtk/gtk_web_view.h"
#include "support/test_environment.h"

namespace morvi::platform {
namespace {

TEST(WebKitCompositingTest, DecidesFromTheEnvironmentAndTheRenderNodes) {
  const auto withGpu = test::makeTempFolder("dri");
  test::writeText(withGpu / "card0", "");
  test::writeText(withGpu / "renderD128", "");
  const auto cardOnly = test::makeTempFolder("dri");
  test::writeText(cardOnly / "card0", "");
  const auto missing = cardOnly / "nothing-here";

  using Environment = std::map<std::string, std::string>;
  const struct {
    const char* name;
    Environment environment;
    std::filesystem::path devices;
    bool expected;
  } cases[] = {
      {"a render node", {}, withGpu, true},
      {"only a display card: software GL", {}, cardOnly, false},
      {"no device folder at all", {}, missing, false},
      {"software GL asked for", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, withGpu, false},
      {"software GL as Mesa reads yes", {{"LIBGL_ALWAYS_SOFTWARE", "true"}}, withGpu, false},
      {"software GL turned off", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, withGpu, true},
      {"software GL said no", {{"LIBGL_ALWAYS_SOFTWARE", "False"}}, withGpu, true},
      {"software GL set empty", {{"LIBGL_ALWAYS_SOFTWARE", ""}}, withGpu, true},
      {"the user turned compositing off", {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, withGpu, false},
      {"WebKit reads any value but 0 as off", {{"WEBKIT_DISABLE_COMPOSITING_MODE", ""}}, withGpu, false},
      {"WebKit reads 0 as on", {{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}, withGpu, true},
      {"forced on without a GPU", {{"MORVI_WEBKIT_COMPOSITING", "1"}}, missing, true},
      {"forced on over software GL",
       {{"MORVI_WEBKIT_COMPOSITING", "1"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}},
       cardOnly,
       true},
      {"forced off with a GPU", {{"MORVI_WEBKIT_COMPOSITING", "0"}}, withGpu, false},
      {"another value decides nothing", {{"MORVI_WEBKIT_COMPOSITING", "yes"}}, cardOnly, false},
      {"WebKit's own switch wins over ours",
       {{"MORVI_WEBKIT_COMPOSITING", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
       withGpu,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers like getenv: null for an unset variable, an empty string for one set empty. The
    // table needs the difference, as an empty WEBKIT_DISABLE_COMPOSITING_MODE turns compositing
    // off and an unset one does not.
    const auto variable = [&c](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    // The table fixes an order: WebKit's switch when set to anything but 0, then
    // MORVI_WEBKIT_COMPOSITING when it is 0 or 1, then software GL, then the render node. So 1 in
    // both MORVI_WEBKIT_COMPOSITING and LIBGL_ALWAYS_SOFTWARE gives true even with only card0
    // present.
    EXPECT_EQ(WebKitCompositing::decide(variable, c.devices), c.expected);
  }
}

TEST(WebKitCompositingTest, EveryViewFollowsTheDecision) {
  ASSERT_NO_FATAL_FAILURE(test::ensureGtk());
  GtkWebContext context;
  GtkWebView view(context);
  const auto policy =
      webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view.view()));
  // Which branch runs depends on the machine. When compositing is enabled, any policy other than
  // NEVER passes.
  if (WebKitCompositing::enabled()) {
    EXPECT_NE(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  } else {
    EXPECT_EQ(policy, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace
}  // namespace morvi::platform
