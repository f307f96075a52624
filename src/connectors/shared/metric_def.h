#pragma once

// The catalogue entries of metrics, built one way for every connector so a catalogue reads as a
// list of names and units.

#include <string>
#include <vector>

#include "core/model/provider_info.h"

namespace morvi {

// What a metric is besides its id, name, unit and kinds; named, so a catalogue line says which
// trait it sets.
struct MetricTraits {
  bool sensitive = false;  // masked by the privacy filter at the level "sensitive"
  bool lowerIsBetter = false;
};

MetricDef metric(std::string id, std::string name, MetricUnit unit, std::vector<std::string> kinds,
                 MetricTraits traits = {});

// A metric counted per day (usage, sales, visits): it answers totals and series.
MetricDef dailyMetric(std::string id, std::string name, MetricUnit unit = MetricUnit::count,
                      MetricTraits traits = {});

// A figure a service only gives for the present moment (subscribers, balance): it answers totals.
MetricDef stateMetric(std::string id, std::string name, MetricUnit unit = MetricUnit::count,
                      MetricTraits traits = {});

}  // namespace morvi
