#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvi::SystemInfo {

// The processor architecture this program was built for, in the words the maker's service counts:
// "x86_64" for 64-bit Intel/AMD, "arm64" for 64-bit ARM, "unknown" for any other build.
#if defined(__x86_64__)
inline constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view arch = "arm64";
#else
inline constexpr std::string_view arch = "unknown";
#endif

struct KernelVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;

  bool operator==(const KernelVersion&) const = default;
};

// The leading "major.minor[.patch]" of a kernel release text such as "6.1.0-18-amd64"; a missing
// patch number is 0. None when the text does not begin with "digits.digits".
std::optional<KernelVersion> parseKernelRelease(std::string_view release);

// The running kernel's version (uname), or none when it cannot be read.
std::optional<KernelVersion> kernel();

// PRETTY_NAME of an os-release document (shell-style quoting undone), or "Linux" when the
// document does not set it: the default the os-release format itself prescribes.
std::string prettyName(std::string_view osRelease);

// The distribution's name: prettyName of /etc/os-release, else of /usr/lib/os-release.
std::string distribution();

// The user's locale identifier as ICU resolved it from the environment ("de_DE", "en_US_POSIX").
std::string localeIdentifier();

}  // namespace morvi::SystemInfo
