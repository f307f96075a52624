#pragma once

#include <map>
#include <string>
#include <vector>

#include "connectors/email/brevo/brevo_connector.h"
#include "connectors/email/email_connector_test.h"
#include "connectors/email/email_history.h"

namespace morvi::brevo_test {

using namespace morvi::test;

inline constexpr const char* kBrevoHost = "api.brevo.com";
inline constexpr const char* kBrevoReportPath = "/v3/smtp/statistics/reports";

// A Brevo source with the key "xkeysib-abc" whose one project is "prj_brevo".
class BrevoTest : public EmailConnectorTest {
 protected:
  BrevoTest()
      : EmailConnectorTest("src_brevo", Provider::brevo, {{"key", "xkeysib-abc"}}, "prj_brevo", "Acme") {}

  std::map<std::string, QueryResult> fetch(const std::vector<Query>& queries,
                                           double now = berlinCalendar().at(0, 14)) const {
    return connector.fetch(project("account"), queries, context(now));
  }

  // A report row of the day T + offset.
  static Json row(int offset, double requests, double delivered = 0, double opens = 0) {
    return {{"date", berlinCalendar().key(offset)},
            {"requests", requests},
            {"delivered", delivered},
            {"uniqueOpens", opens}};
  }

  static std::string reportQuery(int first, int last) {
    return "startDate=" + berlinCalendar().key(first) + "&endDate=" + berlinCalendar().key(last) +
           "&limit=30&sort=asc";
  }

  std::vector<std::string> reportQueries() const {
    std::vector<std::string> seen;
    for (const auto& request : sentTo(kBrevoReportPath)) seen.push_back(request.query);
    return seen;
  }

  Json ledger() const { return EmailKit::loadJSON(*cache, "brevo:tx:prj_brevo").value_or(Json()); }

  BrevoConnector connector;
};

}  // namespace morvi::brevo_test
