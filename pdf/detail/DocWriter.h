#pragma once
// The PDF document writer: the one place that numbers objects, records where
// each one starts for the cross-reference table, and decides when bytes reach
// the target stream.
//
// - Buffered: nothing reaches the target before Attach, when the document is
//   written as a whole; the operators of finished pages wait in the page
//   store (one block for all pages) or, with background compression, in the
//   compressor's jobs.
// - Streaming: the target is attached when the document begins and bytes go
//   out as they grow past a megabyte; a page's buffer is reused by the next
//   page once the page is written. Objects referred to before they can be
//   written (the page tree) have their numbers reserved when the document
//   begins, so nothing written is ever changed.
//
// Object numbers are handed out consecutively from 1; every object is
// registered at the position where its bytes start, so the cross-reference
// entry k is the offset of object k whatever the order of numbering.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KdRenderPDF.h"
#include "detail/Archive.h"
#include "detail/Compressor.h"

namespace kdpdf::detail {

// Stream data as it goes into the file: Bytes, encoded with the filter Method,
// or plain when Method is null. Bytes may point into Scratch of the call that
// made it.
struct TStreamData {
  std::string_view Bytes;
  const String* Method = nullptr;
};

class TDocWriter {
 public:
  // Encoder: the compression, empty when stream data stays as it is.
  // CompressThreads: workers that compress finished pages of a buffered
  // document while the next ones are drawn (0: none).
  TDocWriter(bool Buffered, TStreamEncoder Encoder, int CompressThreads);
  ~TDocWriter();
  TDocWriter(const TDocWriter&) = delete;
  TDocWriter& operator=(const TDocWriter&) = delete;

  bool Buffered() const { return FBuffered; }

  // --- Bytes ----------------------------------------------------------------
  // Target's current position becomes the document's offset 0; pending bytes
  // go out from now on. Target must outlive the writer's use of it.
  void Attach(TStream& Target);
  void Write(std::string_view Bytes);
  std::int64_t Position() const { return FBase + static_cast<std::int64_t>(FPending.size()); }
  // Hands the pending bytes to the target (nothing without one).
  void Flush();

  // --- Numbers and objects ----------------------------------------------------
  int NextID() { return ++FLastID; }
  // Root and the sub-objects it owns take consecutive numbers.
  void Number(TKDPDFObject& Root);
  // Registers Object at the current position, serialises and writes it and
  // releases its bytes.
  void WriteObject(TKDPDFObject& Object);
  // Root and its sub-objects, in the order they are numbered.
  void WriteObjects(TKDPDFObject& Root);
  // Records the current position as where object Id starts.
  void Register(int Id);

  // The file header of PDF Version ("1.3"); and the cross-reference table,
  // trailer, "startxref" section and end marker, with RootID the catalog,
  // the object registered last the information dictionary and ID the
  // file identifier (none when empty). WriteEnd flushes.
  void WriteHeader(std::string_view Version);
  void WriteEnd(int RootID, std::string_view ID);
  // From now on every byte written feeds ContentID, an identifier derived
  // from the document's bytes.
  void HashContent() { FHashing = true; }
  std::string ContentID() const { return FHash.Digest(); }

  // --- Stream data --------------------------------------------------------------
  // Data, through the encoder when there is one, the filter preset to Method.
  TStreamData Encode(std::string_view Data, std::string& Scratch, String& Method);
  // A finished page's operators leave its buffer: into the page store
  // (buffered), to the compressor (background compression), or nowhere when
  // Written says they are in the file already. The next page's buffer Next
  // ("2 J" so far) may take over the finished page's room.
  void KeepPage(TKDPDFPageContent& Done, std::string& Next, bool Written);
  // The page's operators as stream data: what its compression job made, or
  // what the store or its buffer holds, encoded as Encode does. Rethrows
  // the hook's error.
  TStreamData PageData(TKDPDFPageContent& Content, std::string& Scratch, String& Method);

 private:
  const bool FBuffered;
  const TStreamEncoder FEncoder;
  std::unique_ptr<TCompressor> FCompressor;
  int FLastID = 0;
  std::vector<std::int64_t> FXRef;  // entry i: offset of object i + 1
  std::string FPending;             // bytes not yet at the target
  std::int64_t FBase = 0;           // document offset of FPending[0]
  TStream* FTarget = nullptr;       // non-owning
  std::int64_t FTargetStart = 0;    // the target's position at document offset 0
  // Buffered documents: the operators of every finished page, one after the
  // other. One large block instead of a buffer per page.
  TMemoryStream FPageStore;
  bool FHashing = false;
  TContentHash FHash;
};

}  // namespace kdpdf::detail
