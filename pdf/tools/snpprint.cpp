// snpprint: prints a report snapshot (SNP) file on a printer, or lists the
// printers. See Usage() for the options and exit codes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "KdPrintPDF.h"

#ifndef KD_VERSION
#define KD_VERSION "unknown"
#endif

namespace {

enum TExit : int { exOk = 0, exFailed = 1, exUsage = 2, exNoPrinter = 3 };

constexpr const char* kUsage =
    "usage: snpprint [--printer NAME] [--pages SEL] [--copies N] [--duplex] IN.snp\n"
    "       snpprint --list\n"
    "\n"
    "Prints the report snapshot IN.snp as one print job on the default printer\n"
    "(CUPS_PRINTER, lpoptions, or the CUPS server's default) or on NAME.\n"
    "\n"
    "  --printer NAME  print on the printer NAME\n"
    "  --pages SEL     print only the pages SEL selects, such as \"1,3-5\", \"even\", \"4-\"\n"
    "  --copies N      print N copies (1 or more)\n"
    "  --duplex        print on both sides (long edge)\n"
    "  --list          list the printers with their default paper and paper sources\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Exit status: 0 printed (or listed), 1 printing failed (the reason on\n"
    "standard error), 2 wrong arguments, 3 no printer, or no printer NAME.\n";

// The whole text on standard output; on standard error, for a wrong command
// line, its first line and where to read more, as every tool answers one.
int Usage(FILE* out, int code) {
  if (out == stdout) {
    std::fputs(kUsage, out);
  } else {
    const std::string_view First(kUsage);
    std::fprintf(out, "%.*s (--help for more)\n", static_cast<int>(First.find('\n')), First.data());
  }
  return code;
}

// The name of the entry of `list` whose number is `number`; empty when none.
String NameOf(TStringList* list, int number) {
  for (int i = 0; list != nullptr && i < list->Count(); ++i) {
    if (static_cast<const TKDNumberObject*>(list->GetObject(i))->FValue == number) return list->GetString(i);
  }
  return String();
}

int List(TKdPrinterDevice& device) {
  const int chosen = device.GetDeviceIndex();
  TStringList* printers = device.GetPrinters();
  for (int i = 0; i < printers->Count(); ++i) {
    device.SetDeviceIndex(i);
    std::printf("%s%s\n", StringToUtf8(printers->GetString(i)).c_str(), i == chosen ? " (default)" : "");
    const TDevMode* dm = device.GetDevMode();
    if (dm == nullptr) {
      std::printf("  (its settings cannot be read)\n");
      continue;
    }
    std::printf("  paper: %s\n", StringToUtf8(NameOf(device.GetPapers(), dm->dmPaperSize)).c_str());
    std::string sources;
    TStringList* bins = device.GetBins();
    for (int b = 0; b < bins->Count(); ++b) sources += (b > 0 ? ", " : "") + StringToUtf8(bins->GetString(b));
    std::printf("  sources: %s\n", sources.empty() ? "(none)" : sources.c_str());
  }
  return exOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::string printer;
  std::string pages;
  int copies = 0;
  bool duplex = false;
  bool list = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return Usage(stdout, exOk);
    if (arg == "--version") {
      std::printf("snpprint (Kalendo) %s\n", KD_VERSION);
      return exOk;
    }
    if (arg == "--printer" && i + 1 < argc) {
      printer = argv[++i];
    } else if (arg == "--pages" && i + 1 < argc) {
      pages = argv[++i];
    } else if (arg == "--copies" && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 1 || value > 9999) return Usage(stderr, exUsage);
      copies = static_cast<int>(value);
    } else if (arg == "--duplex") {
      duplex = true;
    } else if (arg == "--list") {
      list = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(stderr, exUsage);
    } else {
      files.push_back(arg);
    }
  }
  if (list ? !files.empty() : files.size() != 1) return Usage(stderr, exUsage);
  try {
    TKdPrinterDevice* device = GlobalPrinterDevice();
    if (device == nullptr || device->InvalidPrinter()) {
      // Why, when there is more to say than that no server has printers.
      const std::string why = StringToUtf8(PrintingServices()->LastErrorText());
      std::fprintf(stderr, "snpprint: no printer is available%s%s\n", why.empty() ? "" : ": ", why.c_str());
      return exNoPrinter;
    }
    if (list) return List(*device);
    if (!printer.empty() && !device->SelectPrinter(Utf8ToString(printer), true)) {
      std::fprintf(stderr, "snpprint: there is no printer \"%s\"\n", printer.c_str());
      return exNoPrinter;
    }
    if (copies > 0) {
      if (copies >= device->GetMaxCopies()) {
        std::fprintf(stderr, "snpprint: the printer makes at most %d copies\n", device->GetMaxCopies() - 1);
        return exFailed;
      }
      device->SetCopies(copies);
    }
    if (duplex) {
      if (!device->SupportDuplex()) {
        std::fputs("snpprint: the printer does not print on both sides\n", stderr);
        return exFailed;
      }
      device->SetDuplex(dupVertical);
    }
    TZvRenderPrinter render;
    render.SetSelection(Utf8ToString(pages));
    render.PrintSnapshot(Utf8ToString(files[0]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "snpprint: %s\n", e.what());
    return exFailed;
  }
  return exOk;
}
