#pragma once

// The report files the stores produce: App Store Connect's daily sales reports arrive as gzip
// tab-separated text, Google Play's install reports as comma-separated files that may be UTF-16.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvi::StoreFiles {

// True for at least three bytes that begin with the gzip magic 0x1F 0x8B.
bool isGzip(std::string_view bytes);

// The inflated bytes of a gzip stream, concatenated members giving one output. Fails with
// MorviError provider "The report could not be unpacked." for anything that is not complete gzip
// data (a zlib or raw deflate stream, a truncated member, trailing bytes that are no member) and
// when the output would exceed `limit` bytes. Empty input gives empty output.
std::string gunzip(std::string_view bytes, size_t limit);

// UTF-8 text of report bytes: a byte-order mark (FF FE or FE FF) or a non-zero byte followed by a
// zero byte means UTF-16 (little-endian without a mark), which gives "" when it does not decode;
// everything else is UTF-8 with each ill-formed sequence replaced by U+FFFD.
std::string text(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string utf8(std::string_view bytes);

// The fields of one comma-separated line: quotes open and close quoted sections anywhere in a
// field, two quotes inside one stand for a quote, nothing is trimmed.
std::vector<std::string> csvFields(std::string_view line);

// The non-empty lines of a text, broken at LF, CR and CR LF; lines are not trimmed.
std::vector<std::string_view> lines(std::string_view text);

}  // namespace morvi::StoreFiles
