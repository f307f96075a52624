#include "connectors/ai/cursor/cursor_api.h"

#include <openssl/evp.h>

#include <vector>

#include "core/support/http.h"

namespace morvi::CursorAPI {
namespace {

// Standard Base64 (RFC 4648), padded, without line breaks.
std::string base64(std::string_view bytes) {
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int written = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  return {reinterpret_cast<const char*>(out.data()), static_cast<size_t>(written)};
}

}  // namespace

std::string authorization(std::string_view key) { return "Basic " + base64(std::string(key) + ":"); }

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
