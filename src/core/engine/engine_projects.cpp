#include <set>
#include <utility>

#include "core/engine/engine.h"
#include "core/storage/database.h"
#include "core/support/keychain.h"

namespace morvi {

ProjectListing Engine::listProjects(const std::string& sourceId) {
  for (const auto& source : parts_.store->sources()) {
    if (source.id == sourceId) return listedProjects(connectorFor(source.provider), context(source));
  }
  throw MorviError(MorviError::Kind::invalid, "That source is gone.");
}

// A source removed meanwhile (while the user picked projects) is refused by the store with
// "That source is gone.": its projects would belong to nothing, and the next start would set the
// whole sources file aside for them.
void Engine::setProjects(const std::string& sourceId, const std::vector<RemoteProject>& selection,
                         const StringMap& names) {
  {
    std::lock_guard order(saveMutex_);
    std::lock_guard lock(mutex_);
    for (const auto& projectId : parts_.store->setProjects(sourceId, selection, names)) {
      forgetProjectLocked(projectId);
    }
  }
  post([](Engine& engine) { engine.fetchMissing(); });
}

void Engine::removeSource(const std::string& sourceId) {
  {
    std::lock_guard keyring(keyringMutex_);
    Store::Removal removal;
    {
      std::lock_guard order(saveMutex_);
      std::lock_guard lock(mutex_);
      removal = parts_.store->removeSource(sourceId);
      for (const auto& projectId : removal.projectIds) {
        forgetProjectLocked(projectId);
      }
      statuses_.erase(sourceId);
      lastFetch_.erase(sourceId);
      lastRead_.erase(sourceId);
      backoff_.erase(sourceId);
      if (const auto flight = inFlight_.find(sourceId); flight != inFlight_.end()) flight->second->discarded = true;
    }
    if (removal.orphanSecret && !removal.orphanSecret->empty()) Keychain::remove(*removal.orphanSecret);
  }
  publish();
}

void Engine::deleteAllData() {
  {
    std::lock_guard keyring(keyringMutex_);
    std::vector<std::string> refs;
    {
      std::lock_guard order(saveMutex_);
      std::lock_guard lock(mutex_);
      std::set<std::string> seen;
      for (const auto& source : parts_.store->sources()) {
        if (!source.secretRef.empty() && seen.insert(source.secretRef).second) refs.push_back(source.secretRef);
      }
      // Emptied first, so nothing survives should the file outlast the folder; closed for good
      // while the folder goes, so no open handle keeps the old database alive and the fetches
      // still holding it write nowhere; a new cache takes the file at its first write, so the
      // folder stays gone until something is stored again.
      cache_->wipe();
      cache_->close();
      parts_.store->deleteEverything();
      try {
        cache_ = cache_->reopened();
      } catch (const DatabaseError&) {
        // The closed cache stays: fetches go on in memory and nothing is kept.
      }
      results_.clear();
      statuses_.clear();
      lastFetch_.clear();
      lastRead_.clear();
      cachedReadAt_.clear();
      backoff_.clear();
      extraQueries_.clear();
      pendingSaves_.clear();
      for (auto& flight : inFlight_) flight.second->discarded = true;
    }
    for (const auto& ref : refs) Keychain::remove(ref);
  }
  publish();
}

}  // namespace morvi
