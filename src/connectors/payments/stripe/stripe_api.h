#pragma once

// What the Stripe connector's steps share: addresses and names.

namespace morvi::StripeAPI {

inline constexpr const char* kName = "Stripe";
inline constexpr const char* kBase = "https://api.stripe.com/v1/";
inline constexpr const char* kDashboard = "https://dashboard.stripe.com/dashboard";
// Every list of a fetch stops after this many pages of 100.
inline constexpr int kPageCap = 40;

}  // namespace morvi::StripeAPI
