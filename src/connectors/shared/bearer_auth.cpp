#include "connectors/shared/bearer_auth.h"

namespace morvi {

StringMap bearerAuth(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

}  // namespace morvi
