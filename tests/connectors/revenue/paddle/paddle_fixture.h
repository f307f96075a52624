#pragma once

#include <string>
#include <utility>

#include "connectors/revenue/paddle/paddle_api.h"
#include "connectors/revenue/paddle/paddle_connector.h"
#include "connectors/revenue/revenue_connector_test.h"

namespace morvi::paddle_test {

using namespace morvi::test;

inline constexpr const char* kPaddleHost = "api.paddle.com";
inline constexpr const char* kPaddleSandboxHost = "sandbox-api.paddle.com";
inline constexpr const char* kPaddleBase = "https://api.paddle.com";
inline constexpr const char* kPaddleLiveKey = "pdl_live_apikey_01abc";

class PaddleTest : public RevenueConnectorTest {
 protected:
  PaddleTest()
      : RevenueConnectorTest("src-paddle", Provider::paddle, {{"key", kPaddleLiveKey}}, "prj_paddle") {}

  // One page of a Paddle list: its records and, when `next` is given, "has_more" with that address.
  static FakeReply page(Json records, std::optional<std::string> next = std::nullopt, bool hasMore = true) {
    Json body{{"data", std::move(records)}, {"meta", {{"pagination", {{"per_page", 30}}}}}};
    if (next) {
      body["meta"]["pagination"]["has_more"] = hasMore;
      body["meta"]["pagination"]["next"] = *next;
    }
    return FakeReply::json(body);
  }

  // The next address the `answered`-th page of a list at `path` names: a cursor of its own.
  static std::string nextAddress(const std::string& path, int answered) {
    return std::string(kPaddleBase) + path + "?after=page" + std::to_string(answered + 1);
  }

  // Every page of the list at `path` holds `records` and announces a next one.
  static void endlessList(const std::string& path, const Json& records) {
    fake().replyEachPage("GET", kPaddleHost, path,
                         [=](int answered) { return page(records, nextAddress(path, answered)); });
  }

  PaddleConnector connector;
};

}  // namespace morvi::paddle_test
