#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "core/engine/answer_check.h"
#include "core/engine/engine.h"
#include "core/model/secret_redaction.h"
#include "core/support/keychain.h"
#include "core/support/log.h"
#include "core/support/numbers.h"

namespace morvi {
namespace {

constexpr std::string_view kMissingCredential = "The saved credential is missing. Connect this source again.";
constexpr std::string_view kUnexpectedFailure = "Something went wrong reading this source.";

// Rate-limit back-off without a usable retry-after: 15 minutes, doubling per answer in a row, at
// most 6 hours.
constexpr double kFirstBackoff = 900;
constexpr double kLongestBackoff = 21600;
// A provider's retry-after is honoured within these bounds, so no source waits for ever and a
// retry-after of 0 does not hammer it.
constexpr double kShortestRetryAfter = 1;
constexpr double kLongestRetryAfter = 86400;

// Kinds that concern the whole source rather than one project.
bool stopsTheSource(MorviError::Kind kind) {
  using enum MorviError::Kind;
  return kind == auth || kind == rateLimited || kind == network;
}

double rateLimitDelay(const MorviError& error, int64_t step) {
  if (const auto retryAfter = Numbers::finite(error.retryAfter())) {
    return std::clamp(*retryAfter, kShortestRetryAfter, kLongestRetryAfter);
  }
  return std::min(std::ldexp(kFirstBackoff, static_cast<int>(std::min<int64_t>(step - 1, 64))),
                  kLongestBackoff);
}

}  // namespace

QueryResult Engine::fallbackLocked(const Query& query, const std::string& message, double now) const {
  const auto previous = results_.find(query.key());
  if (previous != results_.end() && previous->second->status != "error") {
    QueryResult stale = *previous->second;
    stale.stale = true;
    stale.error = message;
    return stale;
  }
  QueryResult failed = QueryResult::failed(message, MetricUnit::count);
  failed.asOf = now;
  return failed;
}

std::function<void(const StringMap&)> Engine::secretSaver(const std::string& ref, std::shared_ptr<Flight> flight,
                                                          StringMap read) const {
  auto expected = std::make_shared<StringMap>(std::move(read));
  return [weak = weak_from_this(), ref, flight = std::move(flight), expected](const StringMap& secrets) {
    // A removal takes the same lock for marking its flights and deleting the item, so a renewal
    // lands wholly before it (and is deleted with the item) or finds it done.
    const auto engine = weak.lock();
    std::unique_lock<std::mutex> order;
    if (engine) order = std::unique_lock(engine->keyringMutex_);
    if (flight && flight->discarded) return;
    const auto stored = Keychain::read(ref);
    if (stored.status != SecretStatus::found || stored.secrets != *expected) return;
    try {
      Keychain::set(ref, secrets);
      *expected = secrets;
    } catch (...) {
      // A renewed token that cannot be kept is renewed again on the next fetch.
    }
  };
}

std::optional<MorviError> Engine::probeSource(const Job& job, const FetchContext& ctx) {
  try {
    listedProjects(*job.connector, ctx);
    return std::nullopt;
  } catch (const MorviError& error) {
    return error;
  } catch (...) {
    return MorviError(MorviError::Kind::provider, std::string(kUnexpectedFailure));
  }
}

void Engine::fetchSource(const Job& job, std::stop_token stop) {
  const double start = parts_.clock();

  // Read here, in the source's own task: an unlock prompt of the keyring holds up only this source.
  StringMap secrets;
  if (!readsLocalLogs(job.source.provider)) {
    auto stored = Keychain::read(job.source.secretRef);
    if (stored.status != SecretStatus::found) {
      const std::string message(stored.status == SecretStatus::unavailable ? Keychain::unavailableMessage
                                                                           : kMissingCredential);
      failMissingSecret(job, MorviError(MorviError::Kind::auth, message));
      return;
    }
    secrets = std::move(stored.secrets);
  }
  // A sign-in of the account may have left this product's box unticked: the source says what it
  // needs rather than send Google tokens that cannot read it.
  if (auto ungranted = missingGrant(*job.connector, secrets)) {
    failMissingSecret(job, *ungranted);
    return;
  }

  auto saveSecrets = secretSaver(job.source.secretRef, job.flight, secrets);
  FetchContext ctx{.source = job.source,
                   .secrets = std::move(secrets),
                   .cache = job.cache,
                   .now = parts_.clock(),
                   .settings = parts_.store->settings(),
                   .saveSecrets = std::move(saveSecrets),
                   .stop = std::move(stop)};
  if (job.groups.empty()) {
    finishFetch(job, {}, probeSource(job, ctx), start);
    return;
  }

  std::map<std::string, QueryResult> run;
  std::optional<MorviError> failure;
  const auto fallBack = [&](const std::vector<Query>& queries, const std::string& message,
                            bool keepAnswered) {
    const double now = parts_.clock();
    std::lock_guard lock(mutex_);
    for (const auto& query : queries) {
      if (keepAnswered && run.contains(query.key())) continue;
      run.insert_or_assign(query.key(), fallbackLocked(query, message, now));
    }
  };

  for (const auto& [project, queries] : job.groups) {
    try {
      std::map<std::string, std::string_view> metricOf;
      for (const auto& query : queries) metricOf.emplace(query.key(), query.metric);
      for (auto& [key, result] : job.connector->fetch(project, queries, ctx)) {
        // Masked before any cut, so no part of a credential outlives the masking.
        if (result.error) result.error = SecretRedaction::redacted(std::move(*result.error), ctx.secrets);
        const auto asked = metricOf.find(key);
        result = AnswerCheck::checked(std::move(result), job.connector->info(),
                                      asked == metricOf.end() ? std::string_view() : asked->second);
        run.insert_or_assign(key, std::move(result));
      }
    } catch (const MorviError& thrown) {
      // A provider's error text may echo the credential it was sent; it must not reach a status.
      // Masked before the cut, so no part of a credential outlives the masking.
      const MorviError error = AnswerCheck::checked(SecretRedaction::redacted(thrown, ctx.secrets));
      if (stopsTheSource(error.kind())) {
        std::vector<Query> all;
        for (const auto& group : job.groups) all.insert(all.end(), group.second.begin(), group.second.end());
        fallBack(all, error.message(), true);
        failure = error;
        break;
      }
      fallBack(queries, error.message(), false);
      if (!failure) failure = error;
    } catch (...) {
      fallBack(queries, std::string(kUnexpectedFailure), false);
    }
  }
  finishFetch(job, std::move(run), failure, start);
}

void Engine::endFlightLocked(const Job& job) {
  const auto flight = inFlight_.find(job.source.id);
  if (flight != inFlight_.end() && flight->second == job.flight) inFlight_.erase(flight);
}

void Engine::finishFetch(const Job& job, std::map<std::string, QueryResult> run,
                         const std::optional<MorviError>& failure, double start) {
  const double now = parts_.clock();
  const int64_t milliseconds = Numbers::toInt64((now - start) * 1000).value_or(0);
  const auto count = static_cast<int64_t>(run.size());
  const std::string& id = job.source.id;
  // Encoded before the lock, on this source's own thread: the writes of a wide run are serial.
  std::map<std::string, QueryResult> fresh;
  for (const auto& [key, result] : run) {
    if (!result.stale.value_or(false)) fresh.emplace(key, result);
  }
  auto rows = Cache::encodeResults(fresh);
  bool fetchMissedQueries = false;
  bool readAgain = false;
  {
    std::lock_guard lock(mutex_);
    endFlightLocked(job);
    fetchMissedQueries = job.flight->missedNewQueries && !job.flight->discarded;
    readAgain = job.flight->tokensReplaced && !job.flight->discarded;
    // A failure with tokens a sign-in has replaced says nothing of the source now: the reading
    // again decides.
    if (!job.flight->discarded && !(readAgain && failure)) {
      for (auto& [key, result] : run) results_.insert_or_assign(key, std::move(result));
      // Queued inside the lock, so a removal cannot slip between the check above and the queueing;
      // a removal drops what is queued for its projects.
      if (!rows.empty()) pendingSaves_.push_back({job.cache, std::move(rows)});

      if (!failure) {
        statuses_[id] = SourceStatus{.state = "ok"};
        backoff_.erase(id);
        // A source taken by hand with nothing on screen was only listed: no figure was read.
        if (!job.groups.empty()) lastRead_[id] = start;
      } else if (failure->kind() == MorviError::Kind::network) {
        statuses_[id] = SourceStatus{.state = "offline", .message = failure->message()};
      } else if (failure->kind() == MorviError::Kind::rateLimited) {
        Backoff& backoff = backoff_[id];
        backoff.step += 1;
        backoff.until = now + rateLimitDelay(*failure, backoff.step);
        statuses_[id] =
            SourceStatus{.state = "limited", .message = failure->message(), .limitedUntil = backoff.until};
      } else {
        statuses_[id] = SourceStatus{.state = "error", .message = failure->message()};
      }
    }
  }
  savePending();
  const auto provider = providerId(job.source.provider);
  if (failure) {
    Log::fetchFailed(provider, failure->kind(), milliseconds);
  } else {
    Log::fetchOk(provider, count, milliseconds);
  }
  // Without this, a widget added while its source was being read waited a whole interval.
  if (fetchMissedQueries) post([](Engine& engine) { engine.fetchMissing(); });
  if (readAgain) post([source = job.source](Engine& engine) { engine.refresh({source}, "manual", {}); });
}

// Sources that end together share one transaction: the first to get saveMutex_ writes what all of
// them queued, and one that waited for it finds its own results written. The lock is held while
// writing, so the results are in the cache when this returns, and the steps that delete stored
// results, which take it too, never see a batch written after them.
void Engine::savePending() {
  std::lock_guard order(saveMutex_);
  std::vector<PendingSave> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pendingSaves_);
  }
  std::shared_ptr<Cache> cache;
  std::vector<Cache::EncodedResult> rows;
  for (auto& pending : batch) {
    // A cache replaced by a data reset meanwhile gets only what was queued for it.
    if (cache && pending.cache != cache) {
      cache->saveEncoded(rows);
      rows.clear();
    }
    cache = pending.cache;
    std::move(pending.rows.begin(), pending.rows.end(), std::back_inserter(rows));
  }
  if (cache) cache->saveEncoded(rows);
}

void Engine::dropPendingLocked(const std::string& projectId) {
  const std::string prefix = projectId + "|";
  for (auto& pending : pendingSaves_) {
    std::erase_if(pending.rows, [&](const Cache::EncodedResult& row) { return row.key.starts_with(prefix); });
  }
}

void Engine::failMissingSecret(const Job& job, const MorviError& error) {
  const double now = parts_.clock();
  std::lock_guard lock(mutex_);
  endFlightLocked(job);
  if (job.flight->discarded) return;
  for (const auto& group : job.groups) {
    for (const auto& query : group.second) {
      results_.insert_or_assign(query.key(), fallbackLocked(query, error.message(), now));
    }
  }
  statuses_[job.source.id] = SourceStatus{.state = "error", .message = error.message()};
}

}  // namespace morvi
