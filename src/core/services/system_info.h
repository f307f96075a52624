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

// The locale a POSIX environment names for messages: the first set of LC_ALL, LC_MESSAGES and LANG,
// without its codeset and modifier ("de_DE.UTF-8@euro" is "de_DE"). "C" when none names a
// language: the plain C locale is not English of the United States, whatever ICU calls it.
std::string localeFromEnvironment(std::string_view lcAll, std::string_view lcMessages, std::string_view lang);

// The user's locale identifier from this process's environment ("de_DE", "C").
std::string localeIdentifier();

}  // namespace morvi::SystemInfo
