#include "connectors/email/beehiiv/beehiiv_ledger.h"

#include <algorithm>
#include <string>
#include <utility>

#include "connectors/email/beehiiv/beehiiv_api.h"
#include "connectors/email/email_history.h"
#include "connectors/shared/pager.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"

namespace morvi {
namespace beehiiv {

constexpr int kPagesPerPass = 8;
constexpr int kHorizonDays = 200;
constexpr const char* kListEnd = "0000-00-00";  // `from` once the whole list is counted

// The new subscriptions counted so far: complete for every day from `from` to `to` (a day without
// subscriptions has no entry); the day before `from` may be partial, its rest on the `tail` page.
struct Ledger {
  std::map<std::string, double> days;
  std::string from;
  std::string to;
  std::optional<std::string> tail;
  bool done = false;
};

std::optional<Ledger> loadLedger(Cache& cache, const std::string& key) {
  const auto stored = EmailKit::loadJSON(cache, key);
  if (!stored || !stored->is_object()) return std::nullopt;
  const auto days = stored->find("days");
  const auto from = stored->find("from");
  const auto to = stored->find("to");
  const auto done = stored->find("done");
  if (days == stored->end() || from == stored->end() || to == stored->end() || done == stored->end() ||
      !days->is_object() || !from->is_string() || !to->is_string() || !done->is_boolean()) {
    return std::nullopt;
  }
  Ledger ledger{.from = from->get<std::string>(), .to = to->get<std::string>(), .done = done->get<bool>()};
  for (const auto& [day, count] : days->items()) {
    if (!count.is_number()) return std::nullopt;
    ledger.days[day] = count.get<double>();
  }
  const auto tail = stored->find("tail");
  if (tail != stored->end()) {
    if (!tail->is_string()) return std::nullopt;
    ledger.tail = tail->get<std::string>();
  }
  return ledger;
}

void saveLedger(Cache& cache, const std::string& key, const Ledger& ledger) {
  Json days = Json::object();
  for (const auto& [day, count] : ledger.days) days[day] = EmailKit::storable(count);
  Json stored{{"days", days}, {"from", ledger.from}, {"to", ledger.to}, {"done", ledger.done}};
  if (ledger.tail) stored["tail"] = *ledger.tail;
  EmailKit::saveJSON(cache, key, stored);
}

// One pass: the head scan from the newest page until it meets the ledger's last day, then older
// pages from the ledger's tail while the caller needs days before its start.
class Pass {
 public:
  Pass(const std::string& publication, const std::string& key, double earliest, const FetchContext& ctx)
      : publication_(publication), key_(key), ctx_(ctx), earliestKey_(EmailKit::dayKey(earliest)) {
    const double today = Days::startOfDay(ctx.now, Days::currentZone());
    yesterday_ = EmailKit::dayKey(EmailKit::addDays(-1, today));
    horizon_ = EmailKit::dayKey(EmailKit::addDays(-kHorizonDays, today));
  }

  NewSubscriptions run(Ledger ledger) {
    ledger_ = std::move(ledger);
    headScan();
    trimToHorizon();
    NewSubscriptions result;
    result.byDay.insert(ledger_.days.begin(), ledger_.days.end());
    for (const auto& [day, count] : fresh_) {
      if (day > yesterday_) result.byDay.insert_or_assign(day, count);
    }
    result.countedFrom = ledger_.from;
    return result;
  }

  const Ledger& ledger() const { return ledger_; }

 private:
  void headScan() {
    std::optional<std::string> cursor;
    while (true) {
      SubscriptionPage page;
      try {
        page = subscriptionPage(publication_, key_, cursor, ctx_.stop);
      } catch (const MorviError& error) {
        // A limit met after the first page ends the scan with what it counted; the refused page is
        // tried once more as the first backfill page.
        if (error.kind() != MorviError::Kind::rateLimited || pages_ == 0) throw;
        rebuild(cursor, false);
        decideBackfill(false);
        return;
      }
      ++pages_;
      if (repeats(page)) {
        rebuild(std::nullopt, false);
        return;
      }
      for (const std::string& day : page.days) {
        if (!ledger_.to.empty() && day <= ledger_.to) {
          merge();
          decideBackfill(true);
          return;
        }
        fresh_[day] += 1;
        oldestSeen_ = day;
      }
      if (!page.next) {
        rebuild(std::nullopt, true);
        decideBackfill(true);
        return;
      }
      if ((ledger_.to.empty() && oldestSeen_ && *oldestSeen_ < earliestKey_) || pages_ == kPagesPerPass) {
        rebuild(page.next, false);
        decideBackfill(true);
        return;
      }
      cursor = page.next;
    }
  }

  // A page naming a cursor this pass has already met is the service repeating itself: the page is
  // not counted, and the ledger keeps no tail past it, as what follows cannot be trusted to be the
  // rest of the list. Its days before `from` stay unread, which the result says.
  bool repeats(const SubscriptionPage& page) { return page.next && !trail_.freshNext(*page.next); }

  void merge() {
    for (const auto& [day, count] : fresh_) {
      if (day <= yesterday_) ledger_.days.insert_or_assign(day, count);
    }
    ledger_.to = yesterday_;
  }

  void rebuild(const std::optional<std::string>& tail, bool ended) {
    Ledger rebuilt;
    for (const auto& [day, count] : fresh_) {
      if (day <= yesterday_) rebuilt.days.emplace(day, count);
    }
    rebuilt.to = yesterday_;
    if (ended) {
      rebuilt.from = kListEnd;
      rebuilt.done = true;
    } else {
      rebuilt.from = dayAfter(oldestSeen_.value_or(yesterday_));
      rebuilt.tail = tail;
    }
    ledger_ = std::move(rebuilt);
  }

  void decideBackfill(bool pageCapCounts) {
    if (ledger_.done || !(earliestKey_ < ledger_.from) || !ledger_.tail) return;
    if (pageCapCounts && pages_ >= kPagesPerPass) return;
    backfill();
  }

  void backfill() {
    while (true) {
      SubscriptionPage page;
      try {
        page = subscriptionPage(publication_, key_, ledger_.tail, ctx_.stop);
      } catch (const MorviError& error) {
        if (error.kind() != MorviError::Kind::rateLimited) throw;
        return;  // the tail stays: the next pass tries that page again
      }
      ++pages_;
      if (repeats(page)) {
        ledger_.tail.reset();
        return;
      }
      for (const std::string& day : page.days) ledger_.days[day] += 1;
      if (!page.next) {
        ledger_.from = kListEnd;
        ledger_.tail.reset();
        ledger_.done = true;
        return;
      }
      ledger_.tail = page.next;
      if (!page.days.empty()) {
        ledger_.from = dayAfter(page.days.back());
        if (page.days.back() < earliestKey_) return;
      }
      if (pages_ >= kPagesPerPass) return;
    }
  }

  void trimToHorizon() {
    if (ledger_.days.empty() || ledger_.days.begin()->first >= horizon_) return;
    std::erase_if(ledger_.days, [&](const auto& entry) { return entry.first < horizon_; });
    ledger_.from = std::max(ledger_.from, horizon_);
    ledger_.tail.reset();
    ledger_.done = false;
  }

  const std::string& publication_;
  const std::string& key_;
  const FetchContext& ctx_;
  std::string earliestKey_;
  std::string yesterday_;
  std::string horizon_;
  Ledger ledger_;
  std::map<std::string, double> fresh_;
  std::optional<std::string> oldestSeen_;
  int pages_ = 0;
  PageTrail trail_;
};

std::string dayAfter(const std::string& day) {
  const TimeZone tz = Days::currentZone();
  const auto date = Days::date(day, tz);
  return date ? Days::string(Days::add(1, *date, tz), tz) : day;
}

SubscriptionPage subscriptionPage(const std::string& publication, const std::string& key,
                                  const std::optional<std::string>& cursor, std::stop_token stop) {
  QueryItems query{{"limit", "100"}, {"order_by", "created"}, {"direction", "desc"}};
  if (cursor) query.emplace_back("cursor", *cursor);
  const Json reply = get("/publications/" + HTTP::encode(publication) + "/subscriptions", key,
                         std::move(query), std::move(stop));
  SubscriptionPage page;
  const TimeZone tz = Days::currentZone();
  for (const Json& subscription : JsonAccess::array(reply, "data")) {
    const auto created = epochSeconds(subscription, "created");
    if (!created) continue;
    std::string day = Days::string(*created, tz);
    if (!day.empty()) page.days.push_back(std::move(day));
  }
  const Json* pagination = JsonAccess::dict(reply, "pagination");
  const Json& holder = pagination != nullptr ? *pagination : reply;
  const auto more = holder.find("has_more");
  if (more != holder.end() && more->is_boolean() && more->get<bool>())
    page.next = JsonAccess::string(holder, "next_cursor");
  return page;
}

NewSubscriptions newSubscriptions(const std::string& publication, const std::string& key,
                                  const ProjectRecord& project, double earliest, const FetchContext& ctx) {
  const std::string ledgerKey = "beehiiv:subs:" + project.id;
  Pass pass(publication, key, earliest, ctx);
  NewSubscriptions result = pass.run(loadLedger(*ctx.cache, ledgerKey).value_or(Ledger{}));
  saveLedger(*ctx.cache, ledgerKey, pass.ledger());
  return result;
}

}  // namespace beehiiv

}  // namespace morvi
