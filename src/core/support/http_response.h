#pragma once

#include <string>

#include "core/support/json_codec.h"

namespace morvi {

// One HTTP reply, whatever its status.
struct HTTPResponse {
  int status = 0;
  std::string data;  // the body, bytes
  // Names lower-cased ("retry-after", "x-ratelimit-remaining"); a header sent more than once keeps
  // its values joined by ", ".
  StringMap headers;

  // The body as any JSON value; MorviError provider "The provider sent a reply that is not JSON."
  // when it does not parse, "The provider sent an unexpected reply." when it nests deeper than
  // JsonCodec::kMaxDepth.
  Json json() const;
  // The body as a JSON object; the error above, or MorviError provider "The provider sent an
  // unexpected reply." when it parses to anything but an object.
  Json object() const;
};

}  // namespace morvi
