#include <algorithm>

#include "connectors/shared/decimal_text.h"
#include "connectors/shared/form_fields.h"
#include "connectors/social/instagram/instagram_api.h"
#include "connectors/social/instagram/instagram_graph_call.h"
#include "connectors/social/token_box.h"
#include "core/engine/clock.h"
#include "core/model/morvi_error.h"
#include "core/support/http.h"
#include "core/support/json_access.h"

namespace morvi::instagram {

constexpr double kRenewAfter = 7 * 86400;
constexpr double kAttemptEvery = 86400;
constexpr double kRenewedLifetime = 60 * 86400;

double storedTime(std::optional<std::string_view> text) {
  return decimalValue(text).value_or(0);
}

bool renewalDue(const StringMap& secrets, double lastAttempt, double now) {
  return now - storedTime(FormFields::entry(secrets, "refreshed_at")) > kRenewAfter &&
         now - lastAttempt > kAttemptEvery;
}

// One renewal attempt; the renewed secrets, or none when Instagram would not renew (the old token
// goes on working until it runs out, and the next attempt waits a day).
std::optional<StringMap> renewal(const StringMap& secrets, const std::string& token, double now,
                                 const std::stop_token& stop) {
  HTTPResponse reply;
  try {
    reply = HTTP::send({.url = std::string(kBase) + "/refresh_access_token",
                        .query = {{"grant_type", "ig_refresh_token"}, {"access_token", token}},
                        .stop = stop});
  } catch (const MorviError&) {
    return std::nullopt;
  }
  if (reply.status != 200) return std::nullopt;
  std::optional<Json> body;
  try {
    body = reply.json();
  } catch (const MorviError&) {
    return std::nullopt;
  }
  const std::optional<std::string> access = JsonAccess::string(*body, "access_token");
  if (!access || access->empty()) return std::nullopt;
  double lifetime = JsonAccess::number(*body, "expires_in").value_or(kRenewedLifetime);
  if (!(lifetime > 0)) lifetime = kRenewedLifetime;
  // Instagram grants 60 days at most; a longer lifetime is a day past that at most.
  lifetime = std::min(lifetime, kRenewedLifetime + 86400);
  StringMap renewed = secrets;
  renewed["token"] = *access;
  renewed["refreshed_at"] = decimalText(now).value_or("0.0");
  renewed["expiry"] = decimalText(now + lifetime).value_or("0.0");
  return renewed;
}

std::string token(const FetchContext& ctx) {
  TokenBox& box = TokenBox::shared();
  StringMap secrets = box.live(ctx);
  std::string current(FormFields::entry(secrets, "token"));
  if (current.empty()) {
    throw MorviError(MorviError::Kind::auth, "The Instagram token is missing. Connect this source again.");
  }
  const double now = ctx.now;
  const std::string record = "instagram:renew:" + ctx.source.id;
  if (!renewalDue(secrets, storedTime(ctx.cache->kv(record)), now)) return current;

  std::optional<StringMap> renewed;
  {
    // Another call of the same source may have renewed while this one waited: look again.
    const auto gate = box.renewalGate(ctx.source.id);
    secrets = box.live(ctx);
    current = std::string(FormFields::entry(secrets, "token"));
    if (!renewalDue(secrets, storedTime(ctx.cache->kv(record)), now)) return current;
    ctx.cache->setKV(record, decimalText(now));
    renewed = renewal(secrets, current, now, ctx.stop);
    if (renewed) box.keep(ctx, *renewed);
  }
  if (!renewed) return current;
  if (ctx.saveSecrets) ctx.saveSecrets(*renewed);
  return renewed->at("token");
}

}  // namespace morvi::instagram
