#pragma once

// The request most connectors make: a GET of a JSON document with the source's credentials in
// its headers.

#include <stop_token>
#include <string>
#include <string_view>

#include "core/support/http.h"
#include "core/support/json_codec.h"

namespace morvi {

struct JsonGet {
  std::string_view service;  // the display name HTTP::call puts in its messages ("GitHub")
  std::string url;
  StringMap headers;
  QueryItems query;
  std::stop_token stop;
};

// The reply's JSON object. Throws what callRefusable throws for a status outside 200 to 299 (named
// after the service, a RefusedRequest for a refusal of this request alone), and MorviError provider
// when the body is not JSON or not an object.
Json getJsonObject(const JsonGet& get);

// The same for a reply that is a JSON array.
Json getJsonArray(const JsonGet& get);

}  // namespace morvi
