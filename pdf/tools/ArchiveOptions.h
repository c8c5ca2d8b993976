#pragma once
// The archival options the PDF tools share: --pdfa=LEVEL, --attach
// FILE[:RELATIONSHIP] and --facturx=FILE[:PROFILE], read into a renderer.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileUtils.h"
#include "KdRenderPDF.h"

namespace kdtools {

// "1b", "2b" or "3b".
inline std::optional<TPDFConformance> ParsePDFALevel(std::string_view Text) {
  if (Text == "1b") return pcPDFA1b;
  if (Text == "2b") return pcPDFA2b;
  if (Text == "3b") return pcPDFA3b;
  return std::nullopt;
}

inline std::optional<TAFRelationship> ParseRelationship(std::string_view Text) {
  if (Text == "Source") return afSource;
  if (Text == "Data") return afData;
  if (Text == "Alternative") return afAlternative;
  if (Text == "Supplement") return afSupplement;
  if (Text == "Unspecified") return afUnspecified;
  return std::nullopt;
}

inline std::optional<TFacturXProfile> ParseFacturXProfile(std::string_view Text) {
  if (Text == "MINIMUM") return fxMinimum;
  if (Text == "BASIC WL" || Text == "BASICWL" || Text == "BASIC-WL") return fxBasicWL;
  if (Text == "BASIC") return fxBasic;
  if (Text == "EN 16931" || Text == "EN16931") return fxEN16931;
  if (Text == "EXTENDED") return fxExtended;
  if (Text == "XRECHNUNG") return fxXRechnung;
  return std::nullopt;
}

// Splits "FILE:SUFFIX" at the last colon whose suffix Accept takes; the whole
// text is the file otherwise.
template <typename F>
std::pair<std::string, std::string> SplitSuffix(const std::string& Text, F&& Accept) {
  const std::size_t Colon = Text.rfind(':');
  if (Colon != std::string::npos && Accept(std::string_view(Text).substr(Colon + 1)))
    return {Text.substr(0, Colon), Text.substr(Colon + 1)};
  return {Text, std::string()};
}

struct TArchiveOptions {
  std::optional<TPDFConformance> Level;
  struct TAttach {
    std::string File;
    TAFRelationship Relationship = afUnspecified;
  };
  std::vector<TAttach> Attachments;
  std::string FacturXFile;
  TFacturXProfile FacturXProfile = fxEN16931;

  // Takes Arg (and the next argument where it has one) when it is one of the
  // options; false when Arg is none of them. Bad values set Error.
  bool Take(const std::string& Arg, int& I, int Argc, char** Argv, std::string& Error) {
    if (Arg.starts_with("--pdfa=")) {
      Level = ParsePDFALevel(std::string_view(Arg).substr(7));
      if (!Level) Error = "--pdfa takes 1b, 2b or 3b, not '" + Arg.substr(7) + "'";
      return true;
    }
    if (Arg == "--attach" || Arg.starts_with("--attach=")) {
      std::string Value;
      if (Arg == "--attach") {
        if (I + 1 >= Argc) {
          Error = "--attach needs a file";
          return true;
        }
        Value = Argv[++I];
      } else {
        Value = Arg.substr(9);
      }
      auto [File, Suffix] = SplitSuffix(Value, [](std::string_view S) { return ParseRelationship(S).has_value(); });
      Attachments.push_back(TAttach{File, Suffix.empty() ? afUnspecified : *ParseRelationship(Suffix)});
      return true;
    }
    if (Arg.starts_with("--facturx=")) {
      auto [File, Suffix] =
          SplitSuffix(Arg.substr(10), [](std::string_view S) { return ParseFacturXProfile(S).has_value(); });
      FacturXFile = File;
      if (!Suffix.empty()) FacturXProfile = *ParseFacturXProfile(Suffix);
      if (File.empty()) Error = "--facturx needs a file";
      return true;
    }
    return false;
  }

  // Reads the files and hands everything to Render; the file system's
  // errors and the renderer's refusals come out as exceptions.
  void Apply(TZvRenderPDF& Render) const {
    if (Level) Render.SetConformance(*Level);
    const TPDFDateTime Now = DefaultPDFClock();
    if (!FacturXFile.empty()) Render.SetFacturX(ReadAll(FacturXFile), FacturXProfile, Now);
    for (const TAttach& A : Attachments) {
      const std::size_t Slash = A.File.rfind('/');
      const std::string Name = Slash == std::string::npos ? A.File : A.File.substr(Slash + 1);
      Render.AttachFile(Utf8ToString(Name), ReadAll(A.File), MimeType(Name), A.Relationship, String(), Now);
    }
  }

  static std::string ReadAll(const std::string& Path) {
    TFileStream In(Utf8ToString(Path), fmOpenRead);
    std::string Data(static_cast<std::size_t>(In.GetSize()), '\0');
    if (!Data.empty()) In.ReadBuffer(Data.data(), static_cast<std::int64_t>(Data.size()));
    return Data;
  }

  // The MIME type of the few kinds of attachment reports carry, by name.
  static std::string MimeType(const std::string& Name) {
    const std::size_t Dot = Name.rfind('.');
    const std::string Ext = Dot == std::string::npos ? std::string() : Name.substr(Dot + 1);
    if (Ext == "xml") return "text/xml";
    if (Ext == "pdf") return "application/pdf";
    if (Ext == "csv") return "text/csv";
    if (Ext == "txt") return "text/plain";
    if (Ext == "md") return "text/markdown";
    if (Ext == "json") return "application/json";
    return "application/octet-stream";
  }
};

constexpr const char* ArchiveUsage =
    "  --pdfa=LEVEL       write an archival PDF/A file: 1b, 2b or 3b\n"
    "  --attach FILE[:RELATIONSHIP]\n"
    "                     embed FILE (repeatable); RELATIONSHIP (PDF/A-3) is\n"
    "                     Source, Data, Alternative, Supplement or Unspecified\n"
    "  --facturx=FILE[:PROFILE]\n"
    "                     embed the CII invoice FILE as a Factur-X / ZUGFeRD\n"
    "                     e-invoice (needs --pdfa=3b); PROFILE is MINIMUM,\n"
    "                     BASIC WL, BASIC, EN 16931 (the default), EXTENDED or\n"
    "                     XRECHNUNG\n";

}  // namespace kdtools
