#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace morvi::test {

// Points every folder the program may write to (data folder, log, XDG folders) at a private
// temporary folder of this process, so no test touches the user's own files.
void prepareProcessEnvironment();

// A fresh, empty data folder for one test: MORVI_HOME points at it while the object lives.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// Sets TZ for the lifetime of the object and restores the previous value afterwards.
class TimeZoneGuard {
 public:
  explicit TimeZoneGuard(const std::string& zone);
  ~TimeZoneGuard();
  TimeZoneGuard(const TimeZoneGuard&) = delete;
  TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

 private:
  std::string previous_;
  bool hadPrevious_ = false;
};

// Restores an environment variable when the test ends, however it ends.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  void set(const std::string& value);
  void unset();

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// A new empty temporary folder inside the process's own, which goes when the process exits.
std::filesystem::path makeTempFolder(const std::string& stem);

// Whole content of a file, or "" when it cannot be read.
std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

// The permission bits of a file or folder (the link itself for a symbolic link), 0 when missing.
mode_t modeOf(const std::filesystem::path& path);

}  // namespace morvi::test
