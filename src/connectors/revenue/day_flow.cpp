#include "connectors/revenue/day_flow.h"

#include <cmath>

namespace morvi {
namespace RevenueKit {

// Adds to a running figure unless the result would not be a finite number.
void addFinite(double& into, double amount) {
  const double sum = into + amount;
  if (std::isfinite(sum)) into = sum;
}

// An object of finite numbers, or none.
std::optional<std::map<std::string, double>> numberMap(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  std::map<std::string, double> values;
  for (const auto& [key, value] : json.items()) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    values[key] = number;
  }
  return values;
}

Json numberObject(const std::map<std::string, double>& values) {
  Json object = Json::object();
  for (const auto& [key, value] : values) object[key] = value;
  return object;
}

}  // namespace RevenueKit

void DayFlow::add(const std::string& metric, const std::string& currency, double amount) {
  RevenueKit::addFinite(money[metric][currency], amount);
}

void DayFlow::count(const std::string& metric) {
  RevenueKit::addFinite(counts[metric], 1);
}

void DayFlow::sold(const std::string& product, const std::string& currency, double amount) {
  ProductDay& day = products[product];
  RevenueKit::addFinite(day.n, 1);
  RevenueKit::addFinite(day.amount[currency], amount);
}

Json DayFlow::toJson() const {
  Json moneyJson = Json::object();
  for (const auto& [metric, byCurrency] : money) moneyJson[metric] = RevenueKit::numberObject(byCurrency);
  Json productsJson = Json::object();
  for (const auto& [name, day] : products) {
    productsJson[name] = {{"amount", RevenueKit::numberObject(day.amount)}, {"n", day.n}};
  }
  return {{"money", std::move(moneyJson)},
          {"counts", RevenueKit::numberObject(counts)},
          {"products", std::move(productsJson)}};
}

std::optional<DayFlow> DayFlow::fromJson(const Json& json) {
  if (!json.is_object() || !json.contains("money") || !json.contains("counts") ||
      !json.contains("products")) {
    return std::nullopt;
  }
  const Json& moneyJson = json["money"];
  const Json& productsJson = json["products"];
  if (!moneyJson.is_object() || !productsJson.is_object()) return std::nullopt;
  DayFlow flow;
  for (const auto& [metric, byCurrency] : moneyJson.items()) {
    auto values = RevenueKit::numberMap(byCurrency);
    if (!values) return std::nullopt;
    flow.money[metric] = std::move(*values);
  }
  auto counts = RevenueKit::numberMap(json["counts"]);
  if (!counts) return std::nullopt;
  flow.counts = std::move(*counts);
  for (const auto& [name, day] : productsJson.items()) {
    if (!day.is_object() || !day.contains("amount") || !day.contains("n") || !day["n"].is_number()) {
      return std::nullopt;
    }
    auto amount = RevenueKit::numberMap(day["amount"]);
    const double n = day["n"].get<double>();
    if (!amount || !std::isfinite(n)) return std::nullopt;
    flow.products[name] = {.amount = std::move(*amount), .n = n};
  }
  return flow;
}

bool isCountedMetric(std::string_view metric) {
  return metric == "orders" || metric == "new_customers";
}

}  // namespace morvi
