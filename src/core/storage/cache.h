#pragma once

// The cache database "cache.sqlite" of the data folder: the last good result of every query, the
// connectors' daily histories and key-value state, and the token-usage records of the local AI
// tools with the read positions of their log files.
//
// Every operation runs as one block on the database's serial queue and the caller waits for it.
// Only opening reports errors: afterwards a failed write leaves the database as it was and a
// failed read answers an empty value. A closed cache behaves the same way.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/query_result.h"
#include "core/storage/database.h"
#include "core/storage/usage_ids.h"

namespace morvi {

class Cache {
 public:
  // One model call read from a tool's log.
  struct UsageEvent {
    std::string id;  // the event's identity within its tool
    double ts = 0;   // seconds since 1970
    std::string model;
    std::string project;
    double input = 0;
    double output = 0;
    double cacheRead = 0;
    double cacheWrite = 0;
    double cost = 0;  // US dollars

    bool operator==(const UsageEvent&) const = default;
  };

  // How far one log file has been read.
  struct FileState {
    int64_t offset = 0;  // bytes read
    int64_t size = 0;    // the file's size then
    double mtime = 0;    // the file's modification time then
    std::string state;   // the scanner's carried-over parsing state, opaque here

    bool operator==(const FileState&) const = default;
  };

  // An event as stored: with the local day it was filed under.
  struct StoredUsage {
    UsageEvent event;
    std::string day;

    bool operator==(const StoredUsage&) const = default;
  };

  struct DayValue {
    std::string day;
    double value = 0;

    bool operator==(const DayValue&) const = default;
  };

  struct LabelValue {
    std::string label;
    double value = 0;

    bool operator==(const LabelValue&) const = default;
  };

  struct UsagePoint {
    double ts = 0;
    double tokens = 0;  // the four token counts together
    double cost = 0;

    bool operator==(const UsagePoint&) const = default;
  };

  struct InMemory {};
  static constexpr InMemory inMemory{};

  // Opens the database file (creating it and its folder when missing, for the user alone) and
  // migrates it. A file that is not a whole database, or lacks the tables its migrations claim,
  // is moved aside as "<file>.damaged" (a later copy adds "-2", "-3"...) with its log and
  // journal, and a new one takes its place. Throws DatabaseError for other failures (a full
  // disk, a read-only folder): the program cannot run without its cache.
  explicit Cache(std::filesystem::path file);
  // A private database in memory with the same schema. Throws DatabaseError.
  explicit Cache(InMemory);
  // The file, opened only at its first use (see `reopened`).
  struct OpenOnUse {};
  static constexpr OpenOnUse openOnUse{};
  Cache(std::filesystem::path file, OpenOnUse);

  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;
  ~Cache();

  // Waits for the running operation and closes the connection for good, so the data folder's
  // files can go: from then on writes are refused and reads answer empty values, also for whoever
  // still holds this object.
  void close();
  // A new cache on the same file, opened and migrated at its first write, or at its first read
  // when the file is there (a read of a file that is gone answers an empty value), so nothing
  // comes back on disk until something is stored; an opening that fails is tried again at the
  // next use. A fresh one for the in-memory variant. This one is left as it is. Throws
  // DatabaseError only for the in-memory variant.
  std::shared_ptr<Cache> reopened() const;
  // Not closed: open, or to be opened at the next use.
  bool isOpen() const;

  // A result as its row stores it.
  struct EncodedResult {
    std::string key;
    std::string json;
    double asOf = 0;
  };

  // Stores every result whose status is not "error", replacing earlier rows of the same keys;
  // all of them or none.
  void saveResults(const std::map<std::string, QueryResult>& results);
  // The two halves of saveResults, for a caller that encodes on its own thread and writes the
  // rows of several callers at once: the rows of the results whose status is not "error", and
  // their writing in one transaction, in order (a later row of a key replaces an earlier one).
  static std::vector<EncodedResult> encodeResults(const std::map<std::string, QueryResult>& results);
  void saveEncoded(const std::vector<EncodedResult>& rows);
  // Every stored result that still decodes.
  std::map<std::string, QueryResult> loadResults() const;
  // Deletes the project's results (keys beginning with "projectId|", byte for byte) and its
  // daily values.
  void deleteResults(const std::string& projectId);

  // Stores one value per project, metric and day key, replacing an earlier one. A non-finite value
  // is absent: nothing is written.
  void setDaily(const std::string& projectId, const std::string& metric, const std::string& day, double value);
  // The values with from <= day <= to, by day.
  std::vector<DayValue> daily(const std::string& projectId, const std::string& metric, const std::string& from,
                              const std::string& to) const;

  std::optional<std::string> kv(const std::string& key) const;
  // Stores the value, or deletes the key when there is none.
  void setKV(const std::string& key, const std::optional<std::string>& value);

  // Empties every table; the schema stays.
  void wipe();

  // Token usage.

  // The events read from one log file and its read position after them.
  struct FileUsage {
    std::string path;
    std::vector<UsageEvent> events;
    FileState file;
  };

  // Stores the events of one log file and its new read position in one transaction: all or
  // nothing, so the stored position never runs ahead of the stored events. An event already stored
  // (same tool and id) takes the new counts and cost only when its output did not shrink; its
  // time, day, model and project stay. An event with a non-finite number is skipped; a position
  // with a non-finite mtime cannot be stored, so nothing of the call is.
  void commitUsage(const std::string& tool, const std::string& path, const std::vector<UsageEvent>& events,
                   const FileState& file);
  // Stores the parts in order, each as the one-file form above would, in one transaction for all:
  // a commit rewrites the last chunk of the tool's events (see usage_table.h), and one commit of
  // many files writes it once instead of once per file.
  void commitUsage(const std::string& tool, const std::vector<FileUsage>& parts);
  // The stored positions of the files whose path begins with the prefix, byte for byte.
  std::map<std::string, FileState> fileStates(const std::string& prefix) const;
  // Day key → the day's sum of the metric, for days with events from <= day <= to.
  std::map<std::string, double> usageByDay(const std::string& tool, std::string_view metric, const std::string& from,
                                           const std::string& to) const;
  // The largest sums of the metric by project ("project") or by model (any other grouping), at most
  // limit rows, sums of 0 left out; equal sums by label.
  std::vector<LabelValue> usageTop(const std::string& tool, std::string_view metric, std::string_view by,
                                   const std::string& from, const std::string& to, int64_t limit) const;
  // The tool's events from ts on, oldest first.
  std::vector<UsagePoint> usageSince(const std::string& tool, double ts) const;
  int64_t usageCount(const std::string& tool) const;
  // The tool's events in the order they were first stored.
  std::vector<StoredUsage> usageEvents(const std::string& tool) const;
  // Deletes every event of the tool and the positions of the files whose path begins with the
  // prefix, byte for byte.
  void clearUsage(const std::string& tool, const std::string& pathPrefix);

 private:
  enum class Use { read, write };
  // The open database; after `reopen`, opens it first when the use needs the file.
  std::shared_ptr<Database> database(Use use) const;

  // Runs a write block; a failure leaves the database as it was and is not reported.
  template <typename Fn>
  void write(Fn&& fn) {
    const auto db = database(Use::write);
    if (!db) return;
    try {
      db->write(std::forward<Fn>(fn));
    } catch (const DatabaseError&) {
    }
  }

  // Runs a read block; a failure answers an empty value.
  template <typename T, typename Fn>
  T read(Fn&& fn) const {
    const auto db = database(Use::read);
    if (!db) return T{};
    try {
      return db->read(std::forward<Fn>(fn));
    } catch (const DatabaseError&) {
      return T{};
    }
  }

  std::optional<std::filesystem::path> file_;  // none for the in-memory variant
  mutable std::mutex handleMutex_;             // guards db_ and openOnUse_, not the database's use
  mutable std::shared_ptr<Database> db_;
  mutable bool openOnUse_ = false;
  // Events per tool as last counted, until a write changes the tool's events: a scan of logs that
  // did not change asks for the count every time, and counting a large table costs more than the
  // rest of that scan. Touched only inside database blocks, which run one at a time.
  mutable std::map<std::string, int64_t> usageCounts_;
  // The files table as last read, until a write changes it: a scan of logs that did not change
  // reads every row of it, which costs more than listing the logs. Dropped inside the writing
  // block, so a write that fails leaves it dropped too, and the next read sees the file.
  mutable std::optional<std::map<std::string, FileState>> fileRows_;
  // Where each tool's stored events sit, kept from one commit to the next (see UsageIds). Touched
  // only inside writing blocks.
  std::map<std::string, UsageIds, std::less<>> usageIds_;
};

}  // namespace morvi
