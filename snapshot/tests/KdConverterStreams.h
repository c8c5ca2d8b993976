#pragma once
// Builds SNP streams byte by byte for the converter tests and fuzz seeds, so
// that they do not depend on the snapshot writer: a report header of any of
// the three forms, pages linked both ways, and command records written with
// the format layer's byte writer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "KdBase.h"
#include "KdSNPFormat.h"

class TSNPStreamBuilder {
 public:
  // A header of form Z with Version (or Q / Y when HeaderCode says so).
  explicit TSNPStreamBuilder(int Version = SNPVersionWritten, std::uint8_t HeaderCode = rcHeaderZ)
      : FVersion(Version), FHeaderCode(HeaderCode) {}

  // The report header; the page count may differ from the pages written.
  void Header(int PageCount, int FirstPage = 1, int LastPage = 9999, std::u16string_view Title = u"Title");
  // A page header linked to the previous page; the previous page's forward
  // link is set to it.
  void BeginPage();
  void EndPage() { W.WriteByte(rcEndPage); }
  // A page with one left text "Page N" at (1, 2).
  void TextPage();
  // Overwrites the int32 at Offset.
  void PatchInt32(std::size_t Offset, std::int32_t Value);

  // Command records.
  void Code(std::uint8_t Code) { W.WriteByte(Code); }
  void Text(std::uint8_t Code, double Y, std::u16string_view Text, double X);
  void Inline(std::u16string_view Name, std::u16string_view Value);  // 37 with an inline value
  // 37 whose value record is a reference to Position (N = 4, L = 254).
  void Reference(std::u16string_view Name, std::int32_t Position);

  std::size_t Size() const { return W.Size(); }
  // Start of the page headers written so far.
  const std::vector<std::size_t>& PageStarts() const { return FPageStarts; }
  std::unique_ptr<TMemoryStream> Stream() const { return Stream(W.Size()); }
  // The first Length bytes only.
  std::unique_ptr<TMemoryStream> Stream(std::size_t Length) const;
  std::string Bytes() const { return std::string(W.Data().begin(), W.Data().end()); }

  TSNPByteWriter W;

 private:
  int FVersion;
  std::uint8_t FHeaderCode;
  std::vector<std::size_t> FPageStarts;
  std::vector<std::pair<std::size_t, std::int32_t>> FPatches;
};

// A six-page version-5130 report whose pages each print "Page N".
TSNPStreamBuilder SixPages();
// One page holding at least one record of every kind the writer emits, a
// variable reference and a graphic reference: the base of the prefix tests
// and fuzz seeds.
TSNPStreamBuilder EveryRecord();
// A 2 x 1 pixel 24-bit BMP file.
std::vector<std::uint8_t> TinyBmp();
