#include "connectors/social/social_history.h"

#include <algorithm>

#include "connectors/shared/cut_note.h"
#include "connectors/shared/internet_time.h"
#include "connectors/shared/listing_reach.h"
#include "connectors/shared/state_answer.h"
#include "connectors/shared/top_rows.h"
#include "core/engine/series_math.h"
#include "core/support/days.h"
#include "core/support/text.h"

namespace morvi::Social {
namespace {

constexpr size_t kLabelCharacters = 70;
constexpr size_t kMaxRows = 12;

// Line breaks of Unicode's line-breaking rules: LF, VT, FF, CR, NEL, LS and PS.
size_t lineBreakAt(std::string_view text, size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
  if (text.substr(at).starts_with("\xC2\x85")) return 2;
  if (text.substr(at).starts_with("\xE2\x80\xA8") || text.substr(at).starts_with("\xE2\x80\xA9")) return 3;
  return 0;
}

bool isHorizontalBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string oneLine(std::string_view text) {
  std::string joined;
  std::string piece;
  const auto flush = [&] {
    if (piece.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += piece;
    piece.clear();
  };
  for (size_t at = 0; at < text.size();) {
    if (const size_t width = lineBreakAt(text, at)) {
      flush();
      at += width;
    } else {
      piece += text[at++];
    }
  }
  flush();
  const auto first = std::ranges::find_if_not(joined, isHorizontalBlank);
  const auto last = std::find_if_not(joined.rbegin(), joined.rend(), isHorizontalBlank).base();
  return first < last ? std::string(first, last) : std::string();
}

}  // namespace

std::string label(const std::optional<std::string>& text, const std::string& fallback) {
  const std::string line = oneLine(text.value_or(""));
  if (line.empty()) return fallback;
  if (Text::characterCount(line) <= kLabelCharacters) return line;
  return Text::firstCharacters(line, kLabelCharacters - 1) + "\u2026";
}

std::optional<double> isoDate(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  if (auto at = internetTime(*text)) return at;
  // "yyyy-MM-ddTHH:mm:ss+hhmm": the offset without its colon.
  const std::string& t = *text;
  if (t.size() == 24 && (t[19] == '+' || t[19] == '-'))
    return internetTime(t.substr(0, 22) + ":" + t.substr(22));
  return std::nullopt;
}

QueryResult state(const Query& query, double value, const ProjectRecord& project, const FetchContext& ctx,
                  const std::optional<std::string>& dataDate) {
  const TimeZone tz = Days::currentZone();
  const std::string today = Days::string(ctx.now, tz);
  ctx.cache->setDaily(project.id, query.metric, today, value);
  const DayWindow window = Days::windows(query.range, ctx.now, tz);
  const std::string startKey = Days::string(window.start, tz);
  const std::vector<Cache::DayValue> rows =
      ctx.cache->daily(project.id, query.metric, Days::string(window.prevStart, tz), today);

  std::optional<double> lastEarlier;
  for (const Cache::DayValue& row : rows) {
    if (row.day < startKey) lastEarlier = row.value;
  }
  if (query.kind != QueryKind::series) {
    return {.status = "ok",
            .value = value,
            .previous = lastEarlier,
            .unit = MetricUnit::count,
            .asOf = ctx.now,
            .dataDate = dataDate};
  }

  double carry = lastEarlier ? *lastEarlier : rows.empty() ? value : rows.front().value;
  std::map<std::string, double> byDay;
  for (const Cache::DayValue& row : rows) byDay[row.day] = row.value;
  std::vector<Point> points;
  for (int day = 0; day < window.days; ++day) {
    const double start = Days::add(day, window.start, tz);
    if (const auto found = byDay.find(Days::string(start, tz)); found != byDay.end()) carry = found->second;
    points.push_back({.t = start, .v = carry});
  }
  QueryResult result{.status = "ok",
                     .value = value,
                     .series = std::move(points),
                     .unit = MetricUnit::count,
                     .asOf = ctx.now,
                     .dataDate = dataDate};
  if (rows.size() < 3) result.note = kTrendBuildsUp;
  return result;
}

QueryResult posts(const Query& query, const std::vector<SocialPost>& posts, const ListingReach& reach,
                  const FetchContext& ctx) {
  const TimeZone tz = Days::currentZone();
  const DayWindow window = Days::windows(query.range, ctx.now, tz);
  Days::Formatter days(tz);

  if (query.kind == QueryKind::list) {
    std::vector<Row> rows;
    for (const SocialPost& post : posts) {
      if (post.at < window.start || post.at >= window.end) continue;
      const auto found = post.values.find(query.metric);
      if (found == post.values.end()) continue;
      rows.push_back({.label = post.label, .value = found->second, .extra = days.string(post.at)});
    }
    rows = topRows(std::move(rows), {.cap = kMaxRows, .ties = RowTies::asListed, .positiveOnly = true});
    QueryResult result{.status = rows.empty() ? "empty" : "ok", .unit = MetricUnit::count, .asOf = ctx.now};
    result.rows = std::move(rows);
    return result;
  }

  DayMap byDay;
  for (const SocialPost& post : posts) {
    const auto found = post.values.find(query.metric);
    byDay[days.string(post.at)] += found == post.values.end() ? 0 : found->second;
  }
  QueryResult result =
      SeriesMath::answer(query, byDay, MetricUnit::count, ctx.now, tz, std::nullopt, std::nullopt);
  result.note = "Counted on " + reach.items + " published in this period.";
  if (!reach.cut() || confineToDays(result, query, wholeDaysOf(reach, tz), ctx.now, tz) != Confined::current)
    return result;
  if (dropUncounted(result, reach)) {
    result.note = CutNote::period(reach.stop, reach.service, 0, reach.items, reach.figure);
  } else {
    result.note = "Covers the latest " + std::to_string(posts.size()) + " " + reach.items + " only" +
                  (query.kind == QueryKind::series ? "; the chart starts at the first day read whole." : ".");
  }
  return result;
}

}  // namespace morvi::Social
