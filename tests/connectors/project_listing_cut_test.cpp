#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "connectors/connectors.h"
#include "support/connector_test.h"
#include "support/test_keys.h"

namespace morvi::listing_cut_test {

using namespace morvi::test;

// The providers whose list of projects cannot stop at a cap while the service has more, and why.
const std::map<Provider, const char*>& wholeLists() {
  static const std::map<Provider, const char*> lists{
      {Provider::claude, "the sessions on this computer"},
      {Provider::codex, "the sessions on this computer"},
      {Provider::openrouter, "one account"},
      {Provider::cursor, "one team"},
      {Provider::npm, "the packages the user typed"},
      {Provider::simpleanalytics, "the sites the user typed"},
      {Provider::mixpanel, "the project the user typed"},
      {Provider::amplitude, "one project"},
      {Provider::instagram, "one account"},
      {Provider::x, "the handles the user typed"},
      {Provider::tiktok, "one account"},
      {Provider::substack, "the publications the user typed"},
      {Provider::convertkit, "one account"},
      {Provider::brevo, "one account"},
      {Provider::resend, "Resend lists every domain in one reply when no limit is asked"},
      {Provider::supabase, "Supabase lists every project in one reply"},
      {Provider::stripe, "one account"},
      {Provider::paddle, "one account"},
      {Provider::gumroad, "one account"},
      {Provider::dodo, "Dodo Payments lists every brand in one reply"},
      {Provider::clarity, "one project"},
      {Provider::plausible, "the sites the user typed"},
      {Provider::posthog, "the projects the user typed"},
      {Provider::gsc, "Search Console lists every site in one reply"},
      {Provider::bing, "Bing lists every site in one reply"},
  };
  return lists;
}

// A source whose service has more projects than its listing reads, and the note the picker shows.
struct Capped {
  Provider provider;
  StringMap secrets;
  StringMap meta;
  std::function<void(FakeProvider&)> serve;  // the service's replies
  std::string note;
};

StringMap googleSignIn() {
  return {{"access_token", "ya29.good"}, {"expiry", "4000000000"}};
}

// Numbered items: {"id": prefix + n} for n from `first`, `count` of them.
Json numbered(const std::string& prefix, int first, int count) {
  Json items = Json::array();
  for (int n = first; n < first + count; ++n) items.push_back({{"id", prefix + std::to_string(n)}});
  return items;
}

// One account summary per page (the Admin API's AccountSummary and PropertySummary,
// https://developers.google.com/analytics/devguides/config/admin/v1/rest/v1beta/accountSummaries/list),
// each page naming the next.
void accountSummaries(FakeProvider& fake) {
  fake.replyEachPage("GET", "analyticsadmin.googleapis.com", "/v1beta/accountSummaries", [](int answered) {
    const std::string n = std::to_string(answered + 1);
    return FakeReply::json(
        {{"accountSummaries",
          {{{"name", "accountSummaries/" + n},
            {"account", "accounts/" + n},
            {"displayName", "Acme"},
            {"propertySummaries", {{{"property", "properties/" + n}, {"displayName", "Site " + n}}}}}}},
         {"nextPageToken", "t" + n}});
  });
}

std::vector<Capped> cappedLists() {
  return {
      // https://docs.anthropic.com/en/api/admin-api/workspaces/list-workspaces
      {Provider::anthropic,
       {{"key", "sk-ant-admin01-abc"}},
       {},
       [](FakeProvider& fake) {
         fake.reply("GET", "api.anthropic.com", "/v1/organizations/workspaces",
                    FakeReply::json({{"data",
                                      {{{"id", "wrkspc_a"}, {"name", "Default"}},
                                       {{"id", "wrkspc_b"}, {"name", "Research"}}}},
                                     {"has_more", true},
                                     {"first_id", "wrkspc_a"},
                                     {"last_id", "wrkspc_b"}}));
       },
       "Shows the first 2 workspaces; there are more."},
      // https://platform.openai.com/docs/api-reference/projects/list
      {Provider::openai,
       {{"key", "sk-admin-abc"}},
       {},
       [](FakeProvider& fake) {
         fake.reply("GET", "api.openai.com", "/v1/organization/projects",
                    FakeReply::json({{"object", "list"},
                                     {"data",
                                      {{{"id", "proj_abc"},
                                        {"object", "organization.project"},
                                        {"name", "Project example"},
                                        {"status", "active"}},
                                       {{"id", "proj_def"}, {"name", "Other"}}}},
                                     {"first_id", "proj_abc"},
                                     {"last_id", "proj_def"},
                                     {"has_more", true}}));
       },
       "Shows the first 2 projects; there are more."},
      // https://docs.github.com/en/rest/using-the-rest-api/using-pagination-in-the-rest-api
      {Provider::github,
       {{"token", "github_pat_secret"}},
       {},
       [](FakeProvider& fake) {
         FakeReply page =
             FakeReply::json(Json::array({{{"full_name", "octo/one"}}, {{"full_name", "octo/two"}}}));
         page.headers["Link"] =
             "<https://api.github.com/user/repos?per_page=100&page=2>; rel=\"next\", "
             "<https://api.github.com/user/repos?per_page=100&page=5>; rel=\"last\"";
         fake.reply("GET", "api.github.com", "/user/repos", page);
       },
       "Shows the first 2 repositories; there are more."},
      // https://developers.cloudflare.com/api/resources/zones/methods/list/
      {Provider::cloudflare,
       {{"token", "cf-token"}},
       {},
       [](FakeProvider& fake) {
         fake.replyEachPage("GET", "api.cloudflare.com", "/client/v4/zones", [](int answered) {
           Json zones = Json::array();
           for (int i = 0; i < 50; ++i) {
             const std::string n = std::to_string(answered * 50 + i);
             zones.push_back(
                 {{"id", "z" + n}, {"name", "site" + n + ".com"}, {"account", {{"name", "Acme"}}}});
           }
           return FakeReply::json(
               {{"result", zones},
                {"result_info",
                 {{"count", 50}, {"page", answered + 1}, {"per_page", 50}, {"total_count", 1234}}}});
         });
       },
       "Shows the first 500 of 1,234 zones."},
      // https://docs.sentry.io/api/pagination/
      {Provider::sentry,
       {{"token", "sntryu_abc"}},
       {{"org", "acme"}},
       [](FakeProvider& fake) {
         fake.replyEachPage("GET", "sentry.io", "/api/0/organizations/acme/projects/", [](int answered) {
           Json projects = Json::array();
           for (int i = 0; i < 100; ++i) {
             const std::string n = std::to_string(answered * 100 + i);
             projects.push_back({{"id", n}, {"slug", "p" + n}});
           }
           FakeReply page = FakeReply::json(projects);
           const std::string cursor = "0:" + std::to_string((answered + 1) * 100) + ":0";
           page.headers["Link"] = "<https://sentry.io/api/0/organizations/acme/projects/?cursor=" + cursor +
                                  ">; rel=\"next\"; results=\"true\"; cursor=\"" + cursor + "\"";
           return page;
         });
       },
       "Shows the first 500 projects; there are more."},
      // https://developers.google.com/google-ads/api/reference/rpc/v26/CustomerService and
      // GoogleAdsService.SearchStream over customer_client
      {Provider::googleads,
       googleSignIn(),
       {},
       [](FakeProvider& fake) {
         Json names = Json::array();
         for (int i = 0; i < 26; ++i) names.push_back("customers/" + std::to_string(5000000000 + i));
         fake.reply("GET", "googleads.googleapis.com", "/v26/customers:listAccessibleCustomers",
                    FakeReply::json({{"resourceNames", names}}));
         for (int i = 0; i < 26; ++i) {
           const std::string id = std::to_string(5000000000 + i);
           fake.reply("POST", "googleads.googleapis.com", "/v26/customers/" + id + "/googleAds:searchStream",
                      FakeReply::json(Json::array({{{"results",
                                                     {{{"customerClient",
                                                        {{"id", id},
                                                         {"descriptiveName", "Shop"},
                                                         {"currencyCode", "USD"},
                                                         {"manager", false},
                                                         {"level", 0}}}}}}}})));
         }
       },
       "Shows the first 25 ad accounts; there are more."},
      // https://developers.facebook.com/docs/graph-api/results (cursor-based pagination)
      {Provider::metaads,
       {{"key", "EAAGtesttokenabcdefghijklmnopqrstuvwxyz0123"}},
       {},
       [](FakeProvider& fake) {
         fake.replyEachPage("GET", "graph.facebook.com", "/v27.0/me/adaccounts", [](int answered) {
           const std::string n = std::to_string(answered + 1);
           return FakeReply::json(
               {{"data", {{{"id", "act_" + n}, {"name", "Shop " + n}}}},
                {"paging",
                 {{"cursors", {{"before", "b" + n}, {"after", "a" + n}}},
                  {"next", "https://graph.facebook.com/v27.0/me/adaccounts?after=a" + n}}}});
         });
       },
       "Shows the first 5 ad accounts; there are more."},
      // https://developers.google.com/adsense/management/reference/rest/v2/accounts/list
      {Provider::adsense,
       googleSignIn(),
       {},
       [](FakeProvider& fake) {
         fake.reply(
             "GET", "adsense.googleapis.com", "/v2/accounts",
             FakeReply::json({{"accounts",
                               {{{"name", "accounts/pub-1"}, {"displayName", "Blog"}, {"state", "READY"}},
                                {{"name", "accounts/pub-2"}, {"displayName", "Shop"}, {"state", "READY"}}}},
                              {"nextPageToken", "CAI"}}));
       },
       "Shows the first 2 accounts; there are more."},
      {Provider::ga4, googleSignIn(), {}, accountSummaries, "Shows the first 50 properties; there are more."},
      // Each property's app stream, as
      // https://developers.google.com/analytics/devguides/config/admin/v1/rest/v1beta/properties.dataStreams/list
      {Provider::firebase,
       googleSignIn(),
       {},
       [](FakeProvider& fake) {
         accountSummaries(fake);
         for (int n = 1; n <= 50; ++n) {
           fake.reply("GET", "analyticsadmin.googleapis.com",
                      "/v1beta/properties/" + std::to_string(n) + "/dataStreams",
                      FakeReply::json({{"dataStreams",
                                        {{{"name", "properties/" + std::to_string(n) + "/dataStreams/1"},
                                          {"type", "ANDROID_APP_DATA_STREAM"},
                                          {"displayName", "Android"}}}}}));
         }
       },
       "Shows the first 50 properties; there are more."},
      // https://developers.google.com/youtube/v3/docs/channels/list
      {Provider::youtube,
       googleSignIn(),
       {},
       [](FakeProvider& fake) {
         fake.reply("GET", "www.googleapis.com", "/youtube/v3/channels",
                    FakeReply::json({{"kind", "youtube#channelListResponse"},
                                     {"nextPageToken", "CAIQAA"},
                                     {"pageInfo", {{"totalResults", 73}, {"resultsPerPage", 2}}},
                                     {"items", numbered("UC", 1, 2)}}));
       },
       "Shows the first 2 of 73 channels."},
      // https://docs.polar.sh/api-reference/organizations/list
      {Provider::polar,
       {{"token", "polar_oat_abc"}},
       {},
       [](FakeProvider& fake) {
         fake.reply(
             "GET", "api.polar.sh", "/v1/organizations/",
             FakeReply::json(
                 {{"items", {{{"id", "org_1"}, {"name", "Acme"}}, {{"id", "org_2"}, {"name", "Beta"}}}},
                  {"pagination", {{"total_count", 300}, {"max_page", 3}}}}));
       },
       "Shows the first 2 organizations; there are more."},
      // https://docs.lemonsqueezy.com/api/stores/list-all-stores
      {Provider::lemonsqueezy,
       {{"key", "ls-key"}},
       {},
       [](FakeProvider& fake) {
         fake.reply(
             "GET", "api.lemonsqueezy.com", "/v1/stores",
             FakeReply::json({{"meta", {{"page", {{"currentPage", 1}, {"lastPage", 2}, {"total", 150}}}}},
                              {"data",
                               {{{"type", "stores"}, {"id", "1"}, {"attributes", {{"name", "Shop"}}}},
                                {{"type", "stores"}, {"id", "2"}, {"attributes", {{"name", "Books"}}}}}}}));
       },
       "Shows the first 2 stores; there are more."},
      // https://developer.apple.com/documentation/appstoreconnectapi/get-v1-apps
      {Provider::appstore,
       {{"p8", p256Key().pkcs8Pem()}},
       {{"issuer", "57246542-96fe-1a63-e053-0824d011072a"}, {"keyId", "2X9R4HXF34"}, {"vendor", "85123456"}},
       [](FakeProvider& fake) {
         fake.replyEachPage("GET", "api.appstoreconnect.apple.com", "/v1/apps", [](int answered) {
           const std::string id = std::to_string(answered + 1);
           return FakeReply::json(
               {{"data", {{{"type", "apps"}, {"id", id}, {"attributes", {{"name", "App " + id}}}}}},
                {"links",
                 {{"self", "https://api.appstoreconnect.apple.com/v1/apps"},
                  {"next", "https://api.appstoreconnect.apple.com/v1/apps?cursor=" + id + "&limit=200"}}},
                {"meta", {{"paging", {{"total", 1234}, {"limit", 200}}}}}});
         });
       },
       "Shows the first 5 of 1,234 apps."},
      // https://developers.google.com/play/developer/reporting/reference/rest/v1beta1/apps/search
      {Provider::googleplay,
       {{"key", Json{{"type", "service_account"},
                     {"project_id", "project"},
                     {"private_key_id", "kid-listing"},
                     {"private_key", rsaKey().pkcs8Pem()},
                     {"client_email", "lister@project.iam.gserviceaccount.com"},
                     {"client_id", "1"}}
                    .dump(2)}},
       {{"packages", ""}},
       [](FakeProvider& fake) {
         fake.replyAlways("POST", "oauth2.googleapis.com", "/token",
                          FakeReply::json({{"access_token", "ya29.test"}, {"expires_in", 3600}}));
         fake.replyEachPage("GET", "playdeveloperreporting.googleapis.com", "/v1beta1/apps:search",
                            [](int answered) {
                              const std::string n = std::to_string(answered + 1);
                              return FakeReply::json({{"apps",
                                                       {{{"name", "apps/com.example.app" + n},
                                                         {"packageName", "com.example.app" + n},
                                                         {"displayName", "App " + n}}}},
                                                      {"nextPageToken", "p" + n}});
                            });
       },
       "Shows the first 5 apps; there are more."},
      // https://betterstack.com/docs/uptime/api/list-all-existing-monitors/
      {Provider::betterstack,
       {{"token", "bs-token-1"}},
       {},
       [](FakeProvider& fake) {
         fake.replyEachPage("GET", "uptime.betterstack.com", "/api/v2/monitors", [](int answered) {
           const std::string n = std::to_string(answered + 1);
           return FakeReply::json(
               {{"data",
                 {{{"id", n}, {"type", "monitor"}, {"attributes", {{"pronounceable_name", "Site " + n}}}}}},
                {"pagination",
                 {{"first", "https://uptime.betterstack.com/api/v2/monitors?page=1"},
                  {"next",
                   "https://uptime.betterstack.com/api/v2/monitors?page=" + std::to_string(answered + 2)}}}});
         });
       },
       "Shows the first 4 monitors; there are more."},
      // https://uptimerobot.com/api/v3/ (GET /monitors, cursor-based "nextLink")
      {Provider::uptimerobot,
       {{"key", "ur-key-1"}},
       {},
       [](FakeProvider& fake) {
         fake.replyEachPage("GET", "api.uptimerobot.com", "/v3/monitors", [](int answered) {
           const int id = 800 + answered;
           return FakeReply::json({{"data", {{{"id", id}, {"friendlyName", "Site"}}}},
                                   {"nextLink", "/monitors?cursor=" + std::to_string(id)}});
         });
       },
       "Shows the first 5 monitors; there are more."},
      // https://umami.is/docs/api/websites (GET /api/websites: data, count, page, pageSize)
      {Provider::umami,
       {{"key", "api-key"}},
       {},
       [](FakeProvider& fake) {
         fake.replyEachPage("GET", "api.umami.is", "/v1/websites", [](int answered) {
           return FakeReply::json({{"data", numbered("w", answered * 100, 100)},
                                   {"count", 1234},
                                   {"page", answered + 1},
                                   {"pageSize", 100}});
         });
       },
       "Shows the first 500 of 1,234 websites."},
      // https://usefathom.com/api#list-sites
      {Provider::fathom,
       {{"key", "tok"}},
       {},
       [](FakeProvider& fake) {
         fake.replyEachPage("GET", "api.usefathom.com", "/v1/sites", [](int answered) {
           return FakeReply::json({{"object", "list"},
                                   {"url", "/v1/sites"},
                                   {"has_more", true},
                                   {"data", numbered("S", answered * 100, 100)}});
         });
       },
       "Shows the first 500 sites; there are more."},
      // https://vercel.com/docs/rest-api/reference/endpoints/projects/find-a-project-by-id-or-name (the
      // list's "pagination" with "next")
      {Provider::vercel,
       {{"token", "vercel-token"}},
       {},
       [](FakeProvider& fake) {
         fake.reply("GET", "api.vercel.com", "/v2/teams",
                    FakeReply::json({{"teams", {{{"id", "team_1"}, {"slug", "acme"}, {"name", "Acme"}}}},
                                     {"pagination", {{"count", 1}, {"next", nullptr}, {"prev", nullptr}}}}));
         fake.replyEachPage("GET", "api.vercel.com", "/v9/projects", [](int answered) {
           const std::string n = std::to_string(answered + 1);
           return FakeReply::json(
               {{"projects", {{{"id", "prj_" + n}, {"name", "site-" + n}}}},
                {"pagination", {{"count", 1}, {"next", 1555072968396 - answered}, {"prev", nullptr}}}});
         });
       },
       "Shows the first 10 projects; there are more."},
      // https://www.revenuecat.com/docs/api-v2#tag/Project/operation/list-projects
      {Provider::revenuecat,
       {{"key", "sk_rc"}},
       {},
       [](FakeProvider& fake) {
         fake.replyEachPage("GET", "api.revenuecat.com", "/v2/projects", [](int answered) {
           const std::string n = std::to_string(answered + 1);
           return FakeReply::json(
               {{"object", "list"},
                {"items", {{{"object", "project"}, {"id", "proj" + n}, {"name", "App " + n}}}},
                {"next_page", "/v2/projects?starting_after=proj" + n},
                {"url", "/v2/projects"}});
         });
       },
       "Shows the first 10 projects; there are more."},
      // https://developers.beehiiv.com/api-reference/publications/index
      {Provider::beehiiv,
       {{"key", "bh_key"}},
       {},
       [](FakeProvider& fake) {
         fake.replyEachPage("GET", "api.beehiiv.com", "/v2/publications", [](int answered) {
           return FakeReply::json({{"data", numbered("pub_", answered, 1)},
                                   {"limit", 1},
                                   {"page", answered + 1},
                                   {"total_results", 9},
                                   {"total_pages", 9}});
         });
       },
       "Shows the first 5 of 9 publications."},
      // https://learn.microsoft.com/en-us/linkedin/marketing/community-management/organizations/organization-access-control-by-role
      {Provider::linkedin,
       {{"token", "tok"}},
       {},
       [](FakeProvider& fake) {
         fake.reply("GET", "api.linkedin.com", "/rest/organizationAcls",
                    FakeReply::json({{"paging", {{"count", 2}, {"start", 0}, {"total", 5}}},
                                     {"elements",
                                      {{{"roleAssignee", "urn:li:person:iTo6oOUs4O"},
                                        {"state", "APPROVED"},
                                        {"role", "ADMINISTRATOR"},
                                        {"organization", "urn:li:organization:2414183"}},
                                       {{"roleAssignee", "urn:li:person:iTo6oOUs4O"},
                                        {"state", "APPROVED"},
                                        {"role", "ADMINISTRATOR"},
                                        {"organization", "urn:li:organization:2414184"}}}}}));
       },
       "Shows the first 2 LinkedIn pages; there are more."},
      // producthunt/producthunt-api, schema.graphql: PostConnection's pageInfo (PageInfo.hasNextPage)
      {Provider::producthunt,
       {{"token", "ph-secret-token"}},
       {},
       [](FakeProvider& fake) {
         fake.reply("POST", "api.producthunt.com", "/v2/api/graphql",
                    FakeReply::json(
                        {{"data",
                          {{"viewer",
                            {{"user",
                              {{"madePosts",
                                {{"pageInfo", {{"hasNextPage", true}}},
                                 {"edges",
                                  {{{"node", {{"id", "1"}, {"name", "One"}, {"slug", "one"}}}},
                                   {{"node", {{"id", "2"}, {"name", "Two"}, {"slug", "two"}}}}}}}}}}}}}}}));
       },
       "Shows the first 2 posts you made; there are more."},
  };
}

class ProjectListingCutTest : public ConnectorTest {
 protected:
  ProjectListingCutTest() : ConnectorTest("src_listing01", Provider::stripe, {}, "prj_listing01") {}
};

// A new provider must say here whether its list can stop at a cap: none can forget to tell the
// picker.
TEST_F(ProjectListingCutTest, EveryProviderSaysWhetherItsListCanStopAtACap) {
  std::set<Provider> capped;
  for (const Capped& c : cappedLists()) capped.insert(c.provider);
  for (Provider provider : allProviders()) {
    EXPECT_NE(capped.contains(provider), wholeLists().contains(provider)) << providerId(provider);
  }
}

// Editing the projects of a source whose list stopped short keeps the ones it did not show: the
// picker has to know the list is not whole.
TEST_F(ProjectListingCutTest, AListLongerThanItsCapSaysSoAboveThePicker) {
  const auto registry = Connectors::registry();
  for (const Capped& c : cappedLists()) {
    SCOPED_TRACE(providerId(c.provider));
    fake().reset();
    c.serve(fake());
    FetchContext ctx = context();
    ctx.source.provider = c.provider;
    ctx.secrets = c.secrets;
    ctx.source.meta = c.meta;
    const Listing listing = listed(*registry->get(c.provider), ctx);
    EXPECT_EQ(listing.cutNotes, std::vector<std::string>{c.note});
  }
}

}  // namespace morvi::listing_cut_test
