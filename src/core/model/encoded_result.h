#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/model/query_result.h"

namespace morvi {

// A query result kept with its compact JSON text, written once when the result is made. Every
// publication of the engine carries all the results it holds and pages get the whole snapshot
// text, so snapshots are joined from these texts instead of encoding thousands of results each
// time. Copies share one immutable result: copying a snapshot copies no figures.
class EncodedResult {
 public:
  // An empty result: status "", nothing else set.
  EncodedResult();
  // Implicit, so a result can be given wherever one is kept.
  EncodedResult(QueryResult result);  // NOLINT(google-explicit-constructor)

  const QueryResult& operator*() const { return data_->result; }
  const QueryResult* operator->() const { return &data_->result; }

  // The members QueryResult::toJson writes, in its order, as JsonText writes them.
  const std::string& text() const { return data_->text; }
  // The text with "asOf" written as 0: two results whose texts agree this way differ at most in
  // when they were fetched.
  void appendWithoutTimeStamp(std::string& out) const;

  // Compares the results, as QueryResult does.
  bool operator==(const EncodedResult& other) const { return **this == *other; }

 private:
  struct Data {
    QueryResult result;
    std::string text;
    // Where the "asOf" number stands in the text.
    size_t asOfBegin = 0;
    size_t asOfEnd = 0;
  };
  static std::shared_ptr<const Data> encode(QueryResult result);

  std::shared_ptr<const Data> data_;
};

}  // namespace morvi
