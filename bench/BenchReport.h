#pragma once
// The benchmark report written through the engine the way an application
// writes it: a snapshot writer records into a stream it is handed (smUser),
// a memo buffer prints the workload text page by page with PrintHeight, the
// page header and shapes are drawn in OnPrintHeader, and the PDF renderer
// replays the snapshot into the output file with PrintRender.
//
// Memory: the memo buffer holds a few pages of text at a time, refilled as
// it is printed. In streaming mode the snapshot goes to a temporary file and
// the renderer writes every page as soon as it is complete, so the memory a
// report needs does not grow with its page count; otherwise the snapshot
// stays in memory and the renderer keeps the document until its end. With
// Live the renderer is set on the writer and renders each page on a second
// thread while the next ones are recorded.
#include <string>

#include "SysUtils.h"

namespace kdbench {

struct TBenchOptions {
  int Pages = 1;
  bool Compress = false;    // page streams compressed (FlateDecode)
  bool Zlib = false;        // with Compress: zlib through OnCompress, not the built-in compressor
  bool Fastest = false;     // with Compress: the fastest level (1) instead of the default (9)
  bool Streaming = false;   // BufferDocument False, snapshot in a temporary file
  int CompressThreads = 0;  // the renderer's background compression workers
  bool Live = false;        // rendered while recorded (the writer's Renderer)
  bool Archival = false;    // PDF/A-1b: embedded subsets, metadata, output intent, /ID
};

// Writes the report to FileName. Engine and stream errors propagate.
void WriteBenchReport(const TBenchOptions& Options, const String& FileName);

// Zlib's deflate at Level (-1: its default) into a zlib stream, as
// FlateDecode reads.
std::string Deflate(const std::string& Data, int Level = -1);

}  // namespace kdbench
