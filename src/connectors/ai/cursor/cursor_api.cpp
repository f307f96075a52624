#include "connectors/ai/cursor/cursor_api.h"

#include "core/support/crypto.h"
#include "core/support/http.h"

namespace morvi::CursorAPI {

std::string authorization(std::string_view key) { return "Basic " + Crypto::base64(std::string(key) + ":"); }

Json request(std::string_view path, std::string_view key, const std::optional<Json>& body,
             const std::stop_token& stop) {
  const HTTPResponse reply = HTTP::call("Cursor", {.method = body ? "POST" : "GET",
                                                   .url = std::string(kBase) + std::string(path),
                                                   .headers = {{"Authorization", authorization(key)}},
                                                   .json = body,
                                                   .stop = stop});
  return reply.object();
}

}  // namespace morvi::CursorAPI
