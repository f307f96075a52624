#pragma once

#include <filesystem>
#include <string>

namespace morvi {

// Facts of this build, read from share/morvilane/info.json beside the installed program (the build
// writes it): version, Google sign-in client, update feed, and where the interface's files are.
struct AppInfo {
  std::string version = "dev";
  std::string build = "0";
  std::string googleClientId;
  std::string googleClientSecret;
  bool updatesEnabled = false;
  std::string updateFeed;       // an https address; empty when none
  std::string updatePublicKey;  // the feed's Ed25519 key, base64; empty when none
  std::filesystem::path webRoot;  // the interface's files when MORVI_UI_DIR is not set

  // Missing or mistyped keys keep the defaults above; a missing file gives them all.
  static AppInfo load(const std::filesystem::path& shareFolder);
  // <folder of the running program>/../share/morvilane
  static std::filesystem::path installedShareFolder();
};

}  // namespace morvi
