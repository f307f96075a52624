#pragma once

#include <cstddef>
#include <functional>

#include "connectors/ai/local/file_pieces.h"
#include "connectors/ai/local/log_file_reader.h"

namespace morvi::OrderedReads {

// Reads file `index` with the reader given and hands its pieces to the sink (readPieces).
using Read = std::function<void(size_t index, LogFileReader& reader, const PieceSink& sink)>;
// Asked on the calling thread before the first piece of file `index` is taken; false ends the run.
using Begin = std::function<bool(size_t index)>;
// Takes the next piece of file `index` on the calling thread; false ends the run.
using Take = std::function<bool(size_t index, FilePiece&& piece)>;

// The threads a run of `files` files uses: as many as the processor has cores this process may
// run on, never more than the files and at least one.
size_t threadsFor(size_t files, size_t cores);
// The cores this process may run on.
size_t availableCores();
// The parsing threads that suit `cores` cores: one fewer where there are more than two, since the
// caller committing what they parse keeps a core busy about half the time, and a parser that takes
// it stalls the commits every other parser waits on.
size_t parsingThreads(size_t cores);

// Parses files 0 to count - 1 on up to `threads` threads and hands their pieces to `take` on the
// calling thread, file after file in index order and each file's pieces in file order, so what the
// caller commits, and when it stops, is what one thread reading the files in turn would give. The
// parsing threads work ahead of the caller within bounds on the events they hold; whatever they
// read beyond the point where the caller ends the run is dropped. With one thread everything runs
// on the calling thread. Each thread keeps one reader of `chunkSize` bytes.
void run(size_t count, size_t threads, size_t chunkSize, const Read& read, const Begin& begin,
         const Take& take);

}  // namespace morvi::OrderedReads
