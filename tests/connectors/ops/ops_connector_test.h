#pragma once

#include <string>
#include <utility>

#include "connectors/shared/internet_time.h"
#include "core/support/http.h"
#include "support/connector_test.h"
#include "support/test_calendar.h"

namespace morvi::test {

// An operations source fetched at noon UTC of day T, against the fake provider and a real
// in-memory cache.
class OpsConnectorTest : public ConnectorTest {
 protected:
  using ConnectorTest::ConnectorTest;

  // The context of a fetch at `now` with the source's metadata.
  FetchContext at(StringMap meta = {}, double now = utcCalendar().at(0, 12)) const {
    FetchContext ctx = context(now);
    ctx.source.meta = std::move(meta);
    return ctx;
  }

  // An instant as a query item carries it: internet time, percent-encoded.
  static std::string stamp(double instant) { return HTTP::encode(internetTimeText(instant)); }
};

}  // namespace morvi::test
