#include "connectors/ai/cursor/cursor_api.h"

#include "connectors/shared/basic_auth.h"
#include "core/support/http.h"

namespace morvi::cursor {

Json request(std::string_view path, std::string_view key, const std::optional<Json>& body,
             const std::stop_token& stop) {
  const HTTPResponse reply = HTTP::call("Cursor", {.method = body ? "POST" : "GET",
                                                   .url = std::string(kBase) + std::string(path),
                                                   .headers = basicAuth(key, ""),
                                                   .json = body,
                                                   .stop = stop});
  return reply.object();
}

std::string bookKey(const std::string& sourceId) {
  return "cursor:" + sourceId + ":daily";
}

}  // namespace morvi::cursor
