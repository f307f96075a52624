#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

// The update feed: one small JSON document at the build's feed address (https only) that names the
// newest release, signed with the maker's Ed25519 key:
//
//   {"release": "<release JSON, as text>", "signature": "<base64 Ed25519 signature>"}
//
// The signature covers the exact UTF-8 bytes of the "release" text, so no re-encoding of JSON can
// change what was signed. The release text is an object:
//
//   {"version": "1.4.0", "build": "140", "url": "https://<maker's host>/releases/1.4.0",
//    "notes": "What is new, in a few lines."}
//
// "version" (dotted numbers) and "url" (https) are required; "build" and "notes" may be left out.
// The public key is given as base64, either the raw 32 bytes or a DER SubjectPublicKeyInfo.
namespace morvi::UpdateFeed {

struct Release {
  std::string version;
  std::string build;  // the version when the feed names no build
  std::string url;    // the release page, opened in the browser to install
  std::string notes;
};

// A feed read: the release, or the reason it was refused (for the log; never feed text).
struct Reading {
  std::optional<Release> release;
  std::string problem;
};

// Whether the text is a usable public key.
bool validKey(std::string_view publicKeyBase64);
// Checks the signature, then the release's form.
Reading read(std::string_view document, std::string_view publicKeyBase64);
// Downloads and reads the feed. A transport failure or a status outside 200 to 299 is a problem
// naming the host or the status only. Blocks: call it off the main thread.
Reading fetch(const std::string& address, std::string_view publicKeyBase64, std::stop_token stop);

}  // namespace morvi::UpdateFeed
