#include "core/support/http_redirect.h"

#include <array>

#include "core/support/http_ascii.h"

namespace morvi::HTTPRedirect {
namespace {

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameHost(const HTTPAddress& a, const HTTPAddress& b) {
  return HTTPAscii::equalIgnoringCase(a.hostName(), b.hostName()) && a.effectivePort() == b.effectivePort();
}

}  // namespace

bool isCredentialHeader(std::string_view name, const std::set<std::string>& secretHeaders) {
  static constexpr std::array<std::string_view, 9> kMarks{
      "auth", "cookie", "key", "token", "secret", "session", "signature", "password", "credential"};
  const std::string lower = HTTPAscii::lower(name);
  for (const std::string_view mark : kMarks) {
    if (lower.find(mark) != std::string::npos) return true;
  }
  for (const std::string& secret : secretHeaders) {
    if (HTTPAscii::lower(secret) == lower) return true;
  }
  return false;
}

Step next(Hop& hop, const HTTPResponse& reply, const std::set<std::string>& secretHeaders) {
  if (!isRedirectStatus(reply.status)) return Step::done;
  const auto location = reply.headers.find("location");
  if (location == reply.headers.end()) return Step::done;
  const auto reference = HTTPAddress::parse(location->second);
  if (!reference) return Step::done;

  HTTPAddress target = hop.address.resolve(*reference);
  const std::string scheme = target.schemeName();
  if (scheme != "http" && scheme != "https") return Step::refused;
  if (hop.address.schemeName() == "https" && scheme == "http") return Step::refused;
  if (target.hostName().empty()) return Step::refused;

  const bool becomesGet =
      (reply.status == 303 && hop.method != "HEAD") ||
      ((reply.status == 301 || reply.status == 302) && hop.method == "POST");
  if (!sameHost(hop.address, target)) {
    // A body that would travel on (307, 308) may itself be the credential: a login's password, a
    // token request's client secret.
    if (hop.body && !becomesGet) return Step::refused;
    std::erase_if(hop.headers,
                  [&secretHeaders](const auto& entry) { return isCredentialHeader(entry.first, secretHeaders); });
  }
  if (becomesGet) {
    hop.method = "GET";
    hop.body.reset();
    std::erase_if(hop.headers, [](const auto& entry) { return HTTPAscii::equalIgnoringCase(entry.first, "content-type"); });
  }
  target.fragment.reset();
  hop.address = std::move(target);
  return Step::follow;
}

}  // namespace morvi::HTTPRedirect
