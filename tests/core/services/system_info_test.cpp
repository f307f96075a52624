/*
 * Checks how the kernel version, distribution name and locale are read from text, with fixed
 * inputs for the parsers and one look at the real machine.
 */
#include "core/services/system_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvi {
namespace {

using Version = SystemInfo::KernelVersion;

TEST(SystemInfo, KernelReleaseGivesItsLeadingNumbers) {
  struct Case {
    const char* release;
    std::optional<Version> want;
  };
  // Major and minor must both be there; a missing patch becomes 0 and a fourth number is ignored.
  // 99999999999 does not fit in 32 bits and gives no version instead of a wrapped one.
  const Case cases[] = {
      {"6.1.0-18-amd64", Version{6, 1, 0}},
      {"5.15.153.1-microsoft-standard-WSL2", Version{5, 15, 153}},
      {"6.8.12-arch1-1", Version{6, 8, 12}},
      {"6.9", Version{6, 9, 0}},
      {"6.9-rc1", Version{6, 9, 0}},
      {"6", std::nullopt},
      {"6.", std::nullopt},
      {"-6.1", std::nullopt},
      {"linux", std::nullopt},
      {"", std::nullopt},
      {"99999999999.1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemInfo::parseKernelRelease(c.release), c.want) << c.release;
}

TEST(SystemInfo, PrettyNameUndoesShellQuoting) {
  struct Case {
    const char* document;
    const char* want;
  };
  // The last PRETTY_NAME wins, comments and longer key names are skipped, and an empty or missing
  // value becomes "Linux".
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Arch Linux'\r\n", "Arch Linux"},
      {"PRETTY_NAME=Gentoo\n", "Gentoo"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"", "Say \"hi\" \\ $HOME"},
      {"# PRETTY_NAME=\"Commented\"\nXPRETTY_NAME=x\nPRETTY_NAME=\"Old\"\nPRETTY_NAME=\"New\"\n", "New"},
      {"NAME=Plain\n", "Linux"},
      {"PRETTY_NAME=\"\"\n", "Linux"},
      {"", "Linux"},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemInfo::prettyName(c.document), c.want) << c.document;
}

TEST(SystemInfo, LocaleIsTheEnvironmentsLanguageWithoutCodeset) {
  struct Case {
    std::string_view lcAll, lcMessages, lang, want;
  };
  // The first non-empty value wins, in the order lcAll, lcMessages, lang, and is then cut at "."
  // or "@". "POSIX" and an empty remainder, as from ".UTF-8", become "C".
  const Case cases[] = {
      {"", "", "de_DE.UTF-8", "de_DE"},
      {"", "fr_CA.UTF-8", "de_DE.UTF-8", "fr_CA"},
      {"pt_BR", "fr_CA", "de_DE", "pt_BR"},
      {"", "", "sr_RS@latin", "sr_RS"},
      {"", "", "", "C"},
      {"", "", "C.UTF-8", "C"},
      {"POSIX", "", "de_DE.UTF-8", "C"},
      {"", "", ".UTF-8", "C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SystemInfo::localeFromEnvironment(c.lcAll, c.lcMessages, c.lang), c.want) << c.lcAll << "|" << c.lang;
  }
}

TEST(SystemInfo, RunningSystemIsDescribed) {
  // The results depend on the machine, so the checks ask only that there is one.
  EXPECT_TRUE(SystemInfo::kernel());
  EXPECT_FALSE(SystemInfo::distribution().empty());
  EXPECT_FALSE(SystemInfo::localeIdentifier().empty());
}

}  // namespace
}  // namespace morvi
