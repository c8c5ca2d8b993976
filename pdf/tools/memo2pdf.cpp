// memo2pdf: prints a text or RTF file through the memo buffer into a PDF.
//
//   memo2pdf [--font NAME] [--size PT] [--columns N] [--compress] IN OUT.pdf
//
// IN is RTF when it starts with "{\rtf", else a text file (UTF-8, UTF-16 with
// a byte-order mark, or Windows-1252; see DecodeTextFile). Pages are Letter
// with margins of one inch, the text word-wrapped into N columns. The
// snapshot goes through a temporary file and the PDF is written as its pages
// come (streaming mode), so memory stays flat however long the text is; the
// text file is handed to the memo buffer a piece at a time, each piece ending
// with a line end.
//
// The PDF is written to a part file beside OUT that takes OUT's name only
// when complete; a failure, SIGINT, SIGTERM or SIGHUP removes it.
// Exit status: 0 done, 1 failed (the reason on standard error), 2 wrong
// arguments.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ArchiveOptions.h"
#include "FileUtils.h"
#include "KdFiler.h"
#include "KdKDTF.h"
#include "KdMemo.h"
#include "KdRenderPDF.h"
#include "TempFileStream.h"

namespace {

constexpr const char* kUsage =
    "usage: memo2pdf [--font NAME] [--size PT] [--columns N] [--compress] [--pdfa=LEVEL]\n"
    "                [--attach FILE[:RELATIONSHIP]]... IN.txt|IN.rtf OUT.pdf\n";

constexpr const char* kHelp =
    "Prints a text or RTF file onto Letter pages with margins of one inch.\n"
    "\n"
    "  --font NAME    font of a text file (default Courier New)\n"
    "  --size PT      its size in points, 1 to 500 (default 10)\n"
    "  --columns N    columns per page, 1 to 20 (default 1)\n"
    "  --compress     compress the page contents (FlateDecode)\n"
    "%ARCHIVE%"
    "  --help         show this help\n"
    "  --version      show the version\n"
    "\n"
    "IN is RTF when it starts with {\\rtf (its own fonts apply), else text:\n"
    "UTF-8, UTF-16 with a byte-order mark, or Windows-1252.\n"
    "OUT appears only when it is complete. Exit status: 0 done, 1 failed,\n"
    "2 wrong arguments.\n";

constexpr double kMargin = 1.0;      // inches
constexpr double kColumnGap = 0.25;  // inches
// Characters handed to the memo buffer at once; a piece runs on to the next
// line end.
constexpr std::size_t kPieceChars = 1 << 20;

struct TOptions {
  String Font = u"Courier New";
  double Size = 10.0;
  int Columns = 1;
  bool Compress = false;
  std::string In;
  std::string Out;
  kdtools::TArchiveOptions Archive;
};

// --- Removing part files on a signal ------------------------------------------------

// The part file's name, kept where a signal handler may read it; empty when
// there is none.
std::array<char, 4096> gPartPath{};

extern "C" void RemovePartAndDie(int Signal) {
  if (gPartPath[0] != '\0') unlink(gPartPath.data());
  std::signal(Signal, SIG_DFL);
  std::raise(Signal);
}

// The part file of the PDF: removed when the run ends, unless it took its
// final name.
class TPartFile {
 public:
  explicit TPartFile(const String& Target) : FName(CreatePartFile(Target)) {
    const std::string Path = StringToUtf8(FName);
    if (Path.size() >= gPartPath.size()) {
      DeleteFile(FName);
      throw EFCreateError(u"File name too long: " + Target);
    }
    std::memcpy(gPartPath.data(), Path.c_str(), Path.size() + 1);
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(Signal, RemovePartAndDie);
  }
  ~TPartFile() {
    gPartPath[0] = '\0';
    if (!FRenamed) DeleteFile(FName);
  }
  TPartFile(const TPartFile&) = delete;
  TPartFile& operator=(const TPartFile&) = delete;

  const String& Name() const { return FName; }
  void RenameTo(const String& Target) {
    gPartPath[0] = '\0';
    ReplaceFile(FName, Target);
    FRenamed = true;
  }

 private:
  String FName;
  bool FRenamed = false;
};

// --- The input ------------------------------------------------------------------------

std::string ReadFileBytes(const String& Name) {
  TFileStream File(Name, fmOpenRead);
  std::string Bytes(static_cast<std::size_t>(File.GetSize()), '\0');
  File.ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  return Bytes;
}

bool IsRtf(std::string_view Bytes) {
  if (Bytes.substr(0, 3) == "\xEF\xBB\xBF") Bytes.remove_prefix(3);
  const std::size_t First = Bytes.find_first_not_of(" \t\r\n");
  return First != std::string_view::npos && Bytes.substr(First, 5) == "{\\rtf";
}

// Hands the memo buffer its text: all of an RTF file at once, a text file in
// pieces that end with a line end, so that each piece starts a paragraph as
// it would in one long text.
class TSource {
 public:
  explicit TSource(const String& FileName) {
    std::string Bytes = ReadFileBytes(FileName);
    if (IsRtf(Bytes)) {
      FRtf = true;
      FRtfFile = FileName;
      return;
    }
    FText = DecodeTextFile(Bytes);
    // A text file holds no formatting codes: their characters are left out.
    std::erase_if(FText, [](char16_t C) { return C >= KDTFGroupStart && C <= KDTFGroupEnd; });
  }

  // Loads the next piece; false when there is none.
  bool Next(TMemoBuf& Memo) {
    if (FRtf) {
      if (FDone) return false;
      FDone = true;
      Memo.RTFLoadFromFile(FRtfFile);
      return true;
    }
    if (FPos >= FText.size()) return false;
    std::size_t End = FText.size();
    if (End - FPos > kPieceChars) {
      const std::u16string_view Window(FText.data() + FPos, kPieceChars);
      const std::size_t Last = Window.rfind(u'\n');
      const std::size_t Next = FText.find(u'\n', FPos + kPieceChars);
      if (Last != std::u16string_view::npos)
        End = FPos + Last + 1;
      else if (Next != String::npos)
        End = Next + 1;
    }
    Memo.SetData(FText.data() + FPos, static_cast<int>(std::min<std::size_t>(End - FPos, INT32_MAX)));
    FPos = End;
    return true;
  }

 private:
  bool FRtf = false;
  bool FDone = false;
  String FRtfFile;
  String FText;
  std::size_t FPos = 0;
};

// --- Printing -------------------------------------------------------------------------

void PrintPages(TZvSNPWriter& Writer, TMemoBuf& Memo, TSource& Source, const TOptions& Options) {
  Writer.SetFont(Options.Font, Options.Size);
  Writer.SetColumns(Options.Columns, kColumnGap);
  Memo.SetBaseReport(&Writer);
  Memo.SetPrintStart(Writer.GetColumnStart());
  Memo.SetPrintEnd(Writer.GetColumnEnd());
  bool FreshColumn = true;
  for (;;) {
    if (Memo.Empty() && !Source.Next(Memo)) break;
    const int Before = Memo.GetPos();
    Memo.PrintHeight(Writer.GetSectionBottom() - Writer.GetLineTop(), false);
    if (Memo.GetPos() == Before && FreshColumn && !Memo.Empty())
      throw EKalendo(u"A line of this size does not fit into a column");
    FreshColumn = false;
    if (!Memo.Empty()) {
      // After a page break (FF, RTF's \page) a new page, else the next
      // column, which after the last column is a new page too.
      if (Memo.GetPageBreak())
        Writer.NewPage();
      else
        Writer.NewColumn();
      FreshColumn = true;
    }
  }
}

void Convert(const TOptions& Options) {
  const String In = Utf8ToString(Options.In);
  const String Out = Utf8ToString(Options.Out);
  TSource Source(In);

  TPartFile Part(Out);
  {
    // The pages are rendered on a second thread while the next ones are
    // laid out.
    TFileStream PdfStream(Part.Name(), fmCreate);
    TZvRenderPDF Render;
    Render.SetBufferDocument(false);
    Render.GetDocInfo()->SetCreator(u"memo2pdf");
    if (Options.Compress) Render.SetFlateCompression();
    Options.Archive.Apply(Render);
    Render.SetOutputStream(&PdfStream);

    TTempFileStream SnapshotStream;
    TZvSNPWriter Writer;
    TMemoBuf Memo;
    Writer.SetRenderer(&Render);
    Writer.SetStreamMode(smUser);
    Writer.SetStream(&SnapshotStream);
    // The file's name, not where it lies: the document reads the same
    // wherever it was made.
    const std::size_t Slash = Options.In.rfind('/');
    Writer.SetTitle(Utf8ToString(Slash == std::string::npos ? Options.In : Options.In.substr(Slash + 1)));
    Writer.SetPaperSize(1, 8.5, 11.0);  // Letter, whatever printer there is
    Writer.SetMarginLeft(kMargin);
    Writer.SetMarginRight(kMargin);
    Writer.SetMarginTop(kMargin);
    Writer.SetMarginBottom(kMargin);
    Writer.SetOnPrint(TNotifyEvent([&](TObject*) { PrintPages(Writer, Memo, Source, Options); }));
    Writer.Execute();
  }
  Part.RenameTo(Out);
}

// --- Arguments ------------------------------------------------------------------------

template <typename T>
bool ParseNumber(std::string_view Text, T& Value, T Min, T Max) {
  const char* End = Text.data() + Text.size();
  const auto [Ptr, Error] = std::from_chars(Text.data(), End, Value);
  return Error == std::errc() && Ptr == End && Value >= Min && Value <= Max;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions Options;
  std::vector<std::string> Files;
  for (int I = 1; I < argc; ++I) {
    const std::string_view Arg = argv[I];
    const bool HasValue = I + 1 < argc;
    if (Arg == "--help") {
      std::string Help = kHelp;
      Help.replace(Help.find("%ARCHIVE%"), 9, kdtools::ArchiveUsage);
      std::fputs(kUsage, stdout);
      std::fputs(Help.c_str(), stdout);
      return 0;
    }
    if (Arg == "--version") {
      std::printf("memo2pdf %s\n", KD_VERSION);
      return 0;
    }
    std::string Error;
    if (Options.Archive.Take(std::string(Arg), I, argc, argv, Error)) {
      if (!Error.empty()) {
        std::fprintf(stderr, "memo2pdf: %s\n", Error.c_str());
        return 2;
      }
    } else if (Arg == "--font" && HasValue && argv[I + 1][0] != '\0') {
      Options.Font = Utf8ToString(argv[++I]);
    } else if (Arg == "--size" && HasValue) {
      if (!ParseNumber(argv[++I], Options.Size, 1.0, 500.0)) {
        std::fprintf(stderr, "memo2pdf: --size wants points from 1 to 500, not \"%s\"\n", argv[I]);
        return 2;
      }
    } else if (Arg == "--columns" && HasValue) {
      if (!ParseNumber(argv[++I], Options.Columns, 1, 20)) {
        std::fprintf(stderr, "memo2pdf: --columns wants a number from 1 to 20, not \"%s\"\n", argv[I]);
        return 2;
      }
    } else if (Arg == "--compress") {
      Options.Compress = true;
    } else if (Arg == "--" && I + 1 < argc) {
      Files.insert(Files.end(), argv + I + 1, argv + argc);
      break;
    } else if (Arg.size() > 1 && Arg[0] == '-') {
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      Files.emplace_back(Arg);
    }
  }
  if (Files.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Options.In = Files[0];
  Options.Out = Files[1];
  try {
    Convert(Options);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "memo2pdf: %s\n", E.what());
    return 1;
  }
  return 0;
}
