#include "connectors/social/token_box.h"

#include "connectors/shared/form_fields.h"

namespace morvi {

TokenBox& TokenBox::shared() {
  static TokenBox box;
  return box;
}

StringMap TokenBox::live(const FetchContext& ctx) {
  const std::lock_guard guard(lock_);
  const auto found = newer_.find(ctx.source.id);
  if (found != newer_.end() && found->second.from == FormFields::entry(ctx.secrets, "token")) {
    return found->second.secrets;
  }
  return ctx.secrets;
}

void TokenBox::keep(const FetchContext& ctx, const StringMap& secrets) {
  const std::lock_guard guard(lock_);
  newer_[ctx.source.id] = {.from = std::string(FormFields::entry(ctx.secrets, "token")), .secrets = secrets};
}

void TokenBox::store(const FetchContext& ctx, const StringMap& secrets) {
  keep(ctx, secrets);
  if (ctx.saveSecrets) ctx.saveSecrets(secrets);
}

std::unique_lock<std::mutex> TokenBox::renewalGate(const std::string& sourceId) {
  std::mutex* gate = nullptr;
  {
    const std::lock_guard guard(lock_);
    auto& slot = gates_[sourceId];
    if (!slot) slot = std::make_unique<std::mutex>();
    gate = slot.get();
  }
  return std::unique_lock(*gate);
}

}  // namespace morvi
