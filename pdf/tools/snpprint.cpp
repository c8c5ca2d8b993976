// snpprint: prints a report snapshot (SNP) file on a printer, or lists the
// printers. See Usage() for the options and exit codes.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ArchiveOptions.h"
#include "FileUtils.h"
#include "KdPrintPDF.h"

#ifndef KD_VERSION
#define KD_VERSION "unknown"
#endif

namespace {

// The values match the exit status list at the end of kUsage.
enum TExit : int { exOk = 0, exFailed = 1, exUsage = 2, exNoPrinter = 3 };

constexpr const char* kUsage =
    "usage: snpprint [--printer NAME] [--pages SEL] [--copies N] [OPTIONS] IN.snp\n"
    "       snpprint --list\n"
    "\n"
    "Prints the report snapshot IN.snp as one print job on NAME or on the default\n"
    "printer, chosen as lp chooses it: CUPS_PRINTER, LPDEST, PRINTER, the default\n"
    "saved with lpoptions -d, then the CUPS server's default. The options saved\n"
    "with lpoptions for the printer go with the job, as with lp; the job asks for\n"
    "the paper and orientation of the report's pages.\n"
    "\n"
    "  --printer NAME     print on the printer NAME\n"
    "  --pages SEL        print only the pages SEL selects, such as \"1,3-5\", \"even\", \"4-\"\n"
    "  --copies N         print N copies\n"
    "  --sides one|long|short  one-sided, or two-sided turning on the long or short edge\n"
    "  --duplex           the same as --sides long\n"
    "  --collate          collate the copies\n"
    "  --media NAME       print on the paper NAME (A4, Letter, iso_a5_148x210mm...)\n"
    "  --tray NAME        take the paper from the tray NAME (as --list shows it)\n"
    "  --landscape        print the pages turned to landscape\n"
    "  --color, --mono    print in colour, or in black and white\n"
    "  --number-up N      print N pages on each sheet\n"
    "  --fit              scale the pages to fit the paper\n"
    "  --title TEXT       name the job TEXT (default: the report's title, else the file's name)\n"
    "  --hold             hold the job until it is released (lp -i ID -H resume)\n"
    "  -o NAME=VALUE      any job option, as lp takes it; may be repeated\n"
    "  --output FILE      print to file: write the job's PDF to FILE instead of\n"
    "                     sending it to the printer\n"
    "  --pdfa=LEVEL       make the job's PDF an archival PDF/A file: 1b, 2b or 3b\n"
    "  --list             list the printers with their state, default paper and trays\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Each option is checked against what the printer supports. On success the job's\n"
    "request id is printed, as lp prints it.\n"
    "\n"
    "Exit status: 0 printed (or listed), 1 printing failed (the reason on\n"
    "standard error), 2 wrong arguments or an option the printer does not support,\n"
    "3 no printer, or no printer NAME.\n";

// --help passes stdout with exOk; argument errors pass stderr with exUsage.
int Usage(FILE* out, int code) {
  std::fputs(kUsage, out);
  return code;
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "snpprint: %s\n", message.c_str());
  return code;
}

// The name of the entry of `list` whose number is `number`; empty when none.
String NameOf(TStringList* list, int number) {
  // A null list yields no iteration and so an empty name; each entry's object is read as a
  // TKDNumberObject and its FValue compared with number, e.g. a DEVMODE paper size.
  for (int i = 0; list != nullptr && i < list->Count(); ++i) {
    if (static_cast<const TKDNumberObject*>(list->GetObject(i))->FValue == number) return list->GetString(i);
  }
  return String();
}

int List(TKdPrinterDevice& device) {
  // Taken before the loop, which selects every printer in turn, so that "(default)" marks the
  // printer that was chosen on entry.
  const int chosen = device.GetDeviceIndex();
  const std::string why = StringToUtf8(device.DefaultPrinterError());
  TStringList* printers = device.GetPrinters();
  for (int i = 0; i < printers->Count(); ++i) {
    device.SetDeviceIndex(i);
    std::printf("%s%s\n", StringToUtf8(printers->GetString(i)).c_str(), i == chosen ? " (default)" : "");
    const TDevMode* dm = device.GetDevMode();
    // A printer whose settings cannot be read gets no state, paper or sources lines.
    if (dm == nullptr) {
      std::printf("  (its settings cannot be read)\n");
      continue;
    }
    const std::string state = StringToUtf8(device.GetPrinterState());
    if (!state.empty()) std::printf("  state: %s\n", state.c_str());
    std::printf("  paper: %s\n", StringToUtf8(NameOf(device.GetPapers(), dm->dmPaperSize)).c_str());
    std::string sources;
    TStringList* bins = device.GetBins();
    // Trays are joined with ", ", giving e.g. "Auto, Tray 1"; no trays prints "(none)".
    for (int b = 0; b < bins->Count(); ++b) sources += (b > 0 ? ", " : "") + StringToUtf8(bins->GetString(b));
    std::printf("  sources: %s\n", sources.empty() ? "(none)" : sources.c_str());
  }
  // The missing default is reported on standard error after the list, yet the listing still exits
  // with exOk.
  if (!why.empty()) std::fprintf(stderr, "snpprint: no default printer: %s\n", why.c_str());
  return exOk;
}

// Whether `selection` is one the renderer takes: comma-separated page
// numbers, ranges ("3-5", "4-", "-2") and the words all, even, odd (or a, e,
// o, r), in any letter case.
bool IsPageSelection(const std::string& selection) {
  // Strips white space from both ends, so " 3 - 5 " checks as "3-5".
  const auto trim = [](std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    return text.substr(first);
  };
  const auto number = [](const std::string& text) {
    // At most 9 digits, so a page number stays below 1,000,000,000 and fits a 32-bit int; signs
    // and empty text fail.
    if (text.empty() || text.size() > 9) return false;
    for (const char c : text)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
  };
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = selection.find(',', start);
    // An empty token, as in "1,,2" or a trailing comma, trims to "" and is rejected below.
    std::string token = trim(selection.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    for (char& c : token) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t dash = token.find('-');
    bool ok = false;
    if (dash != std::string::npos) {
      const std::string from = trim(token.substr(0, dash));
      const std::string to = trim(token.substr(dash + 1));
      // Either side of the dash may be empty but not both: "3-5", "4-" and "-2" pass, "-" fails,
      // and "3-5-7" fails because "5-7" is no number.
      ok = (from.empty() || number(from)) && (to.empty() ? !from.empty() : number(to));
    } else {
      ok = number(token) || token == "a" || token == "all" || token == "e" || token == "even" || token == "o" ||
           token == "odd" || token == "r";
    }
    if (!ok) return false;
    // The last token has been checked without a failure, so the whole selection is accepted.
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool IsCount(const std::string& text, long lowest) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // end must reach the terminator, so "3x" fails; the upper bound 0x7FFFFFFF is 2147483647.
  return !text.empty() && *end == '\0' && value >= lowest && value <= 0x7FFFFFFF;
}

}  // namespace

int main(int argc, char** argv) {
  std::string printer;
  std::string pages;
  std::string title;
  bool list = false;
  // Applied to the device in this order after the printer is chosen, so every entry is checked
  // against that printer.
  std::vector<std::pair<std::string, std::string>> options;  // job options, in the order given
  std::vector<std::string> files;
  std::string output;
  kdtools::TArchiveOptions archive;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help") return Usage(stdout, exOk);
    if (arg == "--version") {
      std::printf("snpprint %s\n", KD_VERSION);
      return exOk;
    }
    std::string error;
    // Only --pdfa= goes to Take: --attach and --facturx are not taken here and fall through to the
    // unknown-option branch, exiting with exUsage.
    if (arg.starts_with("--pdfa=") && archive.Take(arg, i, argc, argv, error)) {
      if (!error.empty()) return Fail(exUsage, error);
    } else if (arg == "--output" && hasValue) {
      output = argv[++i];
    } else if (arg == "--printer" && hasValue) {
      printer = argv[++i];
    } else if (arg == "--pages" && hasValue) {
      pages = argv[++i];
      // Checked here so that a bad selection fails with exUsage before any printer is contacted.
      if (!IsPageSelection(pages)) {
        return Fail(exUsage, "--pages \"" + pages +
                                 "\" is not a page selection: give page numbers and ranges such as \"1,3-5\", \"4-\", "
                                 "\"even\" or \"odd\"");
      }
    } else if (arg == "--copies" && hasValue) {
      const std::string value = argv[++i];
      if (!IsCount(value, 1)) return Fail(exUsage, "--copies \"" + value + "\" is not a number of copies");
      options.emplace_back("copies", value);
    } else if (arg == "--duplex") {
      options.emplace_back("sides", "two-sided-long-edge");
    } else if (arg == "--sides" && hasValue) {
      const std::string value = argv[++i];
      if (value != "one" && value != "long" && value != "short")
        return Fail(exUsage, "--sides takes one, long or short, not \"" + value + "\"");
      // "long" becomes "two-sided-long-edge" and "short" "two-sided-short-edge", the IPP sides
      // values.
      options.emplace_back("sides", value == "one" ? "one-sided" : "two-sided-" + value + "-edge");
    } else if (arg == "--collate") {
      options.emplace_back("multiple-document-handling", "separate-documents-collated-copies");
    } else if (arg == "--media" && hasValue) {
      options.emplace_back("media", argv[++i]);
    } else if (arg == "--tray" && hasValue) {
      options.emplace_back("media-source", argv[++i]);
    } else if (arg == "--landscape") {
      // 4 is the IPP orientation-requested value for landscape, as lp's "-o landscape" sets below.
      options.emplace_back("orientation-requested", "4");
    } else if (arg == "--color" || arg == "--colour") {
      options.emplace_back("print-color-mode", "color");
    } else if (arg == "--mono") {
      options.emplace_back("print-color-mode", "monochrome");
    } else if (arg == "--number-up" && hasValue) {
      const std::string value = argv[++i];
      if (!IsCount(value, 1)) return Fail(exUsage, "--number-up \"" + value + "\" is not a number of pages");
      options.emplace_back("number-up", value);
    } else if (arg == "--fit") {
      options.emplace_back("print-scaling", "fit");
    } else if (arg == "--title" && hasValue) {
      title = argv[++i];
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--hold") {
      options.emplace_back("job-hold-until", "indefinite");
    } else if ((arg == "-o" && hasValue) || (arg.size() > 2 && arg.rfind("-o", 0) == 0)) {
      const std::string option = arg == "-o" ? argv[++i] : arg.substr(2);
      const std::size_t equals = option.find('=');
      // With no '=', substr(0, npos) takes the whole option as the name.
      const std::string name = option.substr(0, equals);
      if (name.empty()) return Fail(exUsage, "-o \"" + option + "\" names no option: give NAME=VALUE");
      // A bare name is a yes, as lp takes "-o landscape".
      if (equals == std::string::npos) {
        if (name == "landscape") {
          options.emplace_back("orientation-requested", "4");
        } else {
          options.emplace_back(name, "true");
        }
      } else if (equals + 1 == option.size()) {
        return Fail(exUsage, "-o \"" + option + "\" gives the option no value");
      } else {
        options.emplace_back(name, option.substr(equals + 1));
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(stderr, exUsage);
    } else {
      files.push_back(arg);
    }
  }
  // --list takes no file; printing takes exactly one.
  if (list ? !files.empty() : files.size() != 1) return Usage(stderr, exUsage);
  try {
    TKdPrinterDevice* device = GlobalPrinterDevice();
    // Checked before --list too, so listing with no printers at all exits with exNoPrinter.
    if (device == nullptr || device->GetPrinters()->Count() == 0) {
      // Why: where no server answered, or which server has no printers.
      const std::string why = StringToUtf8(PrintingServices()->LastErrorText());
      return Fail(exNoPrinter, "no printer is available" + (why.empty() ? std::string() : ": " + why));
    }
    // Returns before --printer or any job option is applied; those only matter for printing.
    if (list) return List(*device);
    if (!printer.empty()) {
      if (!device->SelectPrinter(Utf8ToString(printer), true))
        return Fail(exNoPrinter, "there is no printer \"" + printer + "\"");
    } else if (device->InvalidPrinter()) {
      const std::string why = StringToUtf8(device->DefaultPrinterError());
      return Fail(exNoPrinter, "no printer is chosen" + (why.empty() ? std::string() : ": " + why));
    }
    for (const auto& [name, value] : options) {
      // A job option the printer refuses exits with exUsage rather than exFailed, as the usage
      // text's status 2 promises.
      try {
        device->SetJobOption(Utf8ToString(name), Utf8ToString(value));
      } catch (const EPrinter& e) {
        return Fail(exUsage, e.what());
      }
    }
    TZvRenderPrinter render;
    // Only the --pdfa level can be set here, since no attachment or Factur-X file is ever taken.
    archive.Apply(render);
    if (!output.empty()) render.SetOutputFile(Utf8ToString(output));
    render.SetJobName(Utf8ToString(title));
    render.SetSelection(Utf8ToString(pages));
    render.PrintSnapshot(Utf8ToString(files[0]));
    // With --output no job reaches a printer, so no request id is printed; otherwise it takes lp's
    // form, printer name, a dash and the job number.
    if (output.empty())
      std::printf("request id is %s-%d\n", StringToUtf8(device->GetDevice()).c_str(), device->GetJobId());
  } catch (const std::exception& e) {
    // Any other failure, including one while printing, exits with exFailed after its message.
    return Fail(exFailed, e.what());
  }
  return exOk;
}
