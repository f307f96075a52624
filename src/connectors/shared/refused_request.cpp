#include "connectors/shared/refused_request.h"

namespace morvi {
namespace {

bool concernsTheRequestAlone(const HTTPResponse& response, const MorviError& error) {
  const int status = response.status;
  return error.kind() == MorviError::Kind::provider && status >= 400 && status <= 499 && status != 402 &&
         status != 407 && status != 408;
}

void failEach(const std::vector<const Query*>& queries, std::map<std::string, QueryResult>& into,
              const MorviError& refusal, double now, const ProviderInfo* info = nullptr) {
  for (const Query* query : queries) {
    const MetricDef* metric = info ? info->metric(query->metric) : nullptr;
    into.insert_or_assign(query->key(),
                          QueryResult::failed(refusal.message(), metric ? metric->unit : MetricUnit::count, now));
  }
}

}  // namespace

void throwFailure(std::string_view service, const HTTPResponse& response) {
  const MorviError error = HTTP::failure(service, response);
  if (concernsTheRequestAlone(response, error)) throw RefusedRequest(error);
  throw error;
}

HTTPResponse callRefusable(std::string_view service, const HTTPRequest& request) {
  HTTPResponse response = HTTP::send(request);
  if (response.status < 200 || response.status > 299) throwFailure(service, response);
  return response;
}

void answerUnlessRefused(const std::vector<const Query*>& queries, std::map<std::string, QueryResult>& into,
                         double now, const std::function<void()>& answer) {
  try {
    answer();
  } catch (const RefusedRequest& refusal) {
    failEach(queries, into, refusal, now);
  }
}

void answerUnlessRefused(const std::vector<Query>& queries, std::map<std::string, QueryResult>& into,
                         double now, const std::function<void()>& answer) {
  std::vector<const Query*> pointers;
  for (const Query& query : queries) pointers.push_back(&query);
  answerUnlessRefused(pointers, into, now, answer);
}

void answerUnlessRefused(const std::vector<Query>& queries, const ProviderInfo& info,
                         std::map<std::string, QueryResult>& into, double now, const std::function<void()>& answer) {
  try {
    answer();
  } catch (const RefusedRequest& refusal) {
    std::vector<const Query*> pointers;
    for (const Query& query : queries) pointers.push_back(&query);
    failEach(pointers, into, refusal, now, &info);
  }
}

QueryResult resultUnlessRefused(const std::function<QueryResult()>& read, double now) {
  try {
    return read();
  } catch (const RefusedRequest& refusal) {
    return QueryResult::failed(refusal.message(), MetricUnit::count, now);
  }
}

}  // namespace morvi
