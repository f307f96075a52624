#pragma once

// A request the service refused on its own account, and the answers of the queries that hung on
// it: one refused request fails only its own queries, and the rest of the fetch is still answered.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/morvi_error.h"
#include "core/model/provider_info.h"
#include "core/model/query.h"
#include "core/model/query_result.h"
#include "core/support/http.h"

namespace morvi {

// The service refused what this one request asked (a query it will not run, a report it does not
// have): not the credentials, the rate or the way to the service, which concern every request of
// the source. A MorviError of kind provider, with HTTP::failure's message.
class RefusedRequest : public MorviError {
 public:
  explicit RefusedRequest(const MorviError& error) : MorviError(error) {}
};

// Throws the error HTTP::failure maps the reply to (its status outside 200 to 299), as a
// RefusedRequest when the status from 400 to 499 concerns this request alone: what HTTP::failure
// reads as provider, except 402 (the account's plan), 407 and 408 (the way to the service).
[[noreturn]] void throwFailure(std::string_view service, const HTTPResponse& response);

// HTTP::call, with its failures thrown as throwFailure throws them.
HTTPResponse callRefusable(std::string_view service, const HTTPRequest& request);

// Runs `answer`, which answers the queries into `into`. When it throws a RefusedRequest, each of
// the queries gets, in its place, the failed result with the service's message (unit count, at
// `now`), whatever `answer` wrote for it before. Every other failure passes unchanged.
void answerUnlessRefused(const std::vector<const Query*>& queries, std::map<std::string, QueryResult>& into,
                         double now, const std::function<void()>& answer);
void answerUnlessRefused(const std::vector<Query>& queries, std::map<std::string, QueryResult>& into,
                         double now, const std::function<void()>& answer);

// The same, with each failed result in its metric's unit from the catalogue (count where the
// catalogue does not know the metric).
void answerUnlessRefused(const std::vector<Query>& queries, const ProviderInfo& info,
                         std::map<std::string, QueryResult>& into, double now, const std::function<void()>& answer);

// The result `read` gives, or the failed result with the service's message (unit count, at `now`)
// when it throws a RefusedRequest. Every other failure passes unchanged.
QueryResult resultUnlessRefused(const std::function<QueryResult()>& read, double now);

}  // namespace morvi
