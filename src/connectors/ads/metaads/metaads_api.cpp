#include "connectors/ads/metaads/metaads_api.h"

#include "connectors/ads/ads_account_detail.h"
#include "connectors/shared/form_fields.h"
#include "core/model/morvi_error.h"
#include "core/support/json_access.h"
#include "core/support/numbers.h"
#include "core/support/text.h"
#include "core/support/white_space.h"

namespace morvi::metaads {

const std::map<std::string, AdsDaily::Ratio>& ratios() {
  return clickRatios();
}

const std::set<int64_t>& throttleCodes() {
  static const std::set<int64_t> codes{4, 17, 341, 613, 80000, 80003, 80004, 80014};
  return codes;
}

}  // namespace morvi::metaads
