#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/model/morvi_error.h"

// The program's log file: one line per event, "<UTC time stamp to the second> <message>\n", for
// example "2025-03-01T12:34:56Z fetch stripe: ok, 12 results in 840 ms".
//
// Callers never wait for the disk: the line is formatted on the calling thread and handed to one
// writer thread, which appends the lines in the order they were handed over. Before each line it
// creates the log folder when missing and, when the file holds more than 2,000,000 bytes, moves it
// to "morvilane.1.log" (replacing the older one). Every file failure loses the line silently. Never
// pass a secret, a token, a header or a URL with its query.
namespace morvi::Log {

// Queues one line and returns at once. The message is used as it is (line breaks included). The
// log folder is taken from the environment at the moment of the call.
void info(std::string_view message);

// While on, every line is also written to standard error, at once, on the calling thread.
void setEcho(bool on);
bool echo();

// "morvilane.log" in Paths::logs().
std::filesystem::path url();

// Waits until every line queued before the call is in its file (or lost). For tests and for an
// orderly shutdown; it also runs when the process exits normally.
void flush();

// The line of a source's fetch that reached its connector: "fetch <provider>: ok, <n> results in
// <ms> ms", or "fetch <provider>: <kind> after <ms> ms" when it failed with a MorviError.
void fetchOk(std::string_view providerId, int64_t results, int64_t milliseconds);
void fetchFailed(std::string_view providerId, MorviError::Kind kind, int64_t milliseconds);

}  // namespace morvi::Log
