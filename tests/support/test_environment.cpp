#include "support/test_environment.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace morvi::test {
namespace {

// The process's own folder and the process that made it: a child forked by a test (a death test,
// a spawned helper that returns through exit) must not take its parent's folder away.
struct ProcessFolder {
  std::filesystem::path path;
  pid_t owner = 0;
};

ProcessFolder& processFolder() {
  static ProcessFolder folder;
  return folder;
}

void removeProcessFolder() {
  const ProcessFolder& folder = processFolder();
  if (folder.path.empty() || folder.owner != getpid()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder.path, ignored);
}

std::filesystem::path processRoot() {
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvi-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    processFolder() = ProcessFolder{std::filesystem::path(buffer.data()), getpid()};
    std::atexit(removeProcessFolder);
    return processFolder().path;
  }();
  return root;
}

void restore(const char* name, bool had, const std::string& value) {
  if (had) {
    setenv(name, value.c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

std::filesystem::path makeTempFolder(const std::string& stem) {
  std::string pattern = (processRoot() / (stem + "-XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return std::filesystem::path(buffer.data());
}

void prepareProcessEnvironment() {
  const auto root = processRoot();
  for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    const auto folder = root / name;
    std::filesystem::create_directories(folder);
    setenv(name, folder.c_str(), 1);
  }
  setenv("MORVI_HOME", (root / "home").c_str(), 1);
  setenv("MORVI_KEYCHAIN_SERVICE", "org.morvilane.tests", 0);
}

TempHome::TempHome() : path_(makeTempFolder("home")) {
  if (const char* value = getenv("MORVI_HOME")) {
    hadPrevious_ = true;
    previous_ = value;
  }
  setenv("MORVI_HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  restore("MORVI_HOME", hadPrevious_, previous_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TimeZoneGuard::TimeZoneGuard(const std::string& zone) {
  if (const char* value = getenv("TZ")) {
    hadPrevious_ = true;
    previous_ = value;
  }
  setenv("TZ", zone.c_str(), 1);
  tzset();
}

TimeZoneGuard::~TimeZoneGuard() {
  restore("TZ", hadPrevious_, previous_);
  tzset();
}

EnvGuard::EnvGuard(const char* name) : name_(name) {
  if (const char* value = getenv(name)) saved_ = value;
}

EnvGuard::~EnvGuard() {
  if (saved_) {
    setenv(name_, saved_->c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

void EnvGuard::set(const std::string& value) { setenv(name_, value.c_str(), 1); }

void EnvGuard::unset() { unsetenv(name_); }

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace morvi::test
