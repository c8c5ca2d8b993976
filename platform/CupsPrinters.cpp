#include "CupsPrinters.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "FileUtils.h"
#include "SharedLibrary.h"
#include "detail/CupsLibrary.h"

// --- libcups -------------------------------------------------------------------------

std::unique_ptr<const kdcups::TCupsLibrary> kdcups::LoadCupsLibrary(const char* soname, std::string& error) {
  TBoundLibrary<TCupsLibrary> loaded = LoadFunctionTable<TCupsLibrary>(soname, "CUPS library");
  error = std::move(loaded.Error);
  return std::move(loaded.Table);
}

namespace {

struct TCupsLoad {
  std::once_flag Once;
  std::atomic<bool> Attempted{false};
  std::string Error;
  std::unique_ptr<const kdcups::TCupsLibrary> Library;
};

TCupsLoad& CupsLoad() {
  // Never destroyed: queues held by the printing services' singleton free
  // their CUPS data through the library when that singleton goes at exit,
  // which may be after this function's statics would have gone.
  static TCupsLoad& load = *new TCupsLoad;
  return load;
}

}  // namespace

const kdcups::TCupsLibrary* kdcups::CupsLibrary(std::string* error) {
  TCupsLoad& load = CupsLoad();
  std::call_once(load.Once, [&] {
    load.Library = LoadCupsLibrary(CupsSoName, load.Error);
    load.Attempted = true;
  });
  if (load.Library == nullptr && error != nullptr) *error = load.Error;
  return load.Library.get();
}

bool kdcups::CupsLoadFailed(std::string& error) {
  TCupsLoad& load = CupsLoad();
  if (!load.Attempted || load.Library != nullptr) return false;
  error = load.Error;
  return true;
}

namespace {

bool PathExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Whether something accepts a connection on the loopback address at `port`;
// a refused connection there is answered at once.
bool LoopbackListens(int family, int port) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int result = -1;
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  close(fd);
  return result == 0;
}

}  // namespace

// Where libcups looks for its server when the program does not name one:
// CUPS_SERVER, then ServerName in ~/.cups/client.conf or the system's
// client.conf, then the scheduler's socket, then localhost at the IPP port.
// Destinations can also come from DNS-SD, through the Avahi daemon.
bool kdcups::CupsMayAnswer() {
  if (const char* server = std::getenv("CUPS_SERVER"); server != nullptr && *server != 0) return true;
  const char* home = std::getenv("HOME");
  const char* root = std::getenv("CUPS_SERVERROOT");
  const std::string serverRoot = root != nullptr && *root != 0 ? root : "/etc/cups";
  if ((home != nullptr && *home != 0 && PathExists(std::string(home) + "/.cups/client.conf")) ||
      PathExists(serverRoot + "/client.conf"))
    return true;
  for (const char* socket :
       {"/run/cups/cups.sock", "/var/run/cups/cups.sock", "/run/avahi-daemon/socket", "/var/run/avahi-daemon/socket"})
    if (PathExists(socket)) return true;
  const char* portText = std::getenv("IPP_PORT");
  const int port = portText != nullptr && std::atoi(portText) > 0 ? std::atoi(portText) : 631;
  return LoopbackListens(AF_INET, port) || LoopbackListens(AF_INET6, port);
}

namespace {

// The loaded library; the backend is made only once it is.
const kdcups::TCupsLibrary& Cups() { return *kdcups::CupsLibrary(); }

constexpr int kDefaultDpi = 300;               // when the destination reports no resolution
constexpr std::int16_t kFirstOwnNumber = 257;  // above DMPAPER_USER / DMBIN_USER
constexpr std::size_t kWriteBlock = 65536;

// The platform's numbers of the papers whose PWG names CUPS reports.
struct TPaperNumber {
  std::string_view Pwg;
  std::int16_t Number;
};
constexpr TPaperNumber kPaperNumbers[] = {
    {"na_letter_8.5x11in", DMPAPER_LETTER},
    {"na_legal_8.5x14in", 5},
    {"na_executive_7.25x10.5in", 7},
    {"iso_a3_297x420mm", 8},
    {"iso_a4_210x297mm", DMPAPER_A4},
    {"iso_a5_148x210mm", 11},
    {"jis_b5_182x257mm", 13},
    {"na_number-10_4.125x9.5in", 20},
    {"iso_dl_110x220mm", 27},
    {"iso_c5_162x229mm", 28},
};

// The platform's numbers of the bins whose IPP keywords CUPS reports.
struct TBinNumber {
  std::string_view Keyword;
  std::int16_t Number;
};
constexpr TBinNumber kBinNumbers[] = {
    {"top", DMBIN_UPPER}, {"main", DMBIN_UPPER}, {"tray-1", DMBIN_UPPER}, {"bottom", 2},        {"tray-2", 2},
    {"middle", 3},        {"manual", 4},         {"envelope", 5},         {"auto", DMBIN_AUTO}, {"large-capacity", 11},
};

String Text(const char* utf8) { return Utf8ToString(utf8 != nullptr ? utf8 : ""); }

int TenthsOfMm(int hundredths) { return (hundredths + 5) / 10; }

int Pixels(int hundredthsOfMm, int dpi) {
  return static_cast<int>(std::lround(static_cast<double>(hundredthsOfMm) * dpi / 2540.0));
}

// A size packed as the extent capabilities report it: width in the low word,
// length in the high word.
int PackExtent(int widthHundredths, int lengthHundredths) {
  const int width = std::clamp(TenthsOfMm(widthHundredths), 1, 0xFFFF);
  const int length = std::clamp(TenthsOfMm(lengthHundredths), 1, 0x7FFF);
  return width | (length << 16);
}

// The options a job takes from a settings record, freed with the object.
class TOptions {
 public:
  TOptions() = default;
  TOptions(const TOptions&) = delete;
  TOptions& operator=(const TOptions&) = delete;
  ~TOptions() { Cups().cupsFreeOptions(FCount, FOptions); }
  void Add(const char* name, const std::string& value) {
    FCount = Cups().cupsAddOption(name, value.c_str(), FCount, &FOptions);
  }
  int Count() const { return FCount; }
  cups_option_t* Options() const { return FOptions; }

 private:
  int FCount = 0;
  cups_option_t* FOptions = nullptr;
};

}  // namespace

// --- Destinations --------------------------------------------------------------------

struct TCupsPaper {
  std::int16_t Number = 0;
  String Name;
  std::string Media;  // PWG media name
  int Width = 0;      // hundredths of a millimetre, as CUPS gives them
  int Length = 0;
  int Left = 0;
  int Bottom = 0;
  int Right = 0;
  int Top = 0;
};

struct TCupsBin {
  std::int16_t Number = 0;
  String Name;
  std::string Keyword;  // IPP media-source value
};

// One destination with what was read from the server about it; kept while a
// context or the services' cache holds it.
class TCupsQueue {
 public:
  TCupsQueue() = default;
  TCupsQueue(const TCupsQueue&) = delete;
  TCupsQueue& operator=(const TCupsQueue&) = delete;
  ~TCupsQueue() {
    if (Info != nullptr) Cups().cupsFreeDestInfo(Info);
    if (Dest != nullptr) Cups().cupsFreeDests(1, Dest);
  }

  const TCupsPaper* FindPaper(int number) const {
    const auto it = std::find_if(Papers.begin(), Papers.end(), [&](const TCupsPaper& p) { return p.Number == number; });
    return it == Papers.end() ? nullptr : &*it;
  }
  const TCupsBin* FindBin(int number) const {
    const auto it = std::find_if(Bins.begin(), Bins.end(), [&](const TCupsBin& b) { return b.Number == number; });
    return it == Bins.end() ? nullptr : &*it;
  }
  bool Supports(const char* option, const char* value) const {
    return Cups().cupsCheckDestSupported(CUPS_HTTP_DEFAULT, Dest, Info, option, value) != 0;
  }

  cups_dest_t* Dest = nullptr;   // owned, one entry
  cups_dinfo_t* Info = nullptr;  // owned
  String Name;
  std::vector<TCupsPaper> Papers;
  std::vector<TCupsBin> Bins;
  int MinExtent = -1;  // packed tenths of a millimetre; -1: no custom sizes
  int MaxExtent = -1;
  int MaxCopies = 1;
  int Dpi = kDefaultDpi;
  bool Duplex = false;
  bool Collate = false;
  bool Landscape = false;
  bool Color = false;
  TDevMode Defaults{};
};

namespace {

// CUPS gives the keyword back when the server offers no translations of the
// printer's own texts (as a scheduler reached only through its socket does):
// then the name is made from the keyword.
String MediaName(const char* localized, const char* media) {
  if (localized != nullptr && std::strcmp(localized, media) != 0) return Text(localized);
  const pwg_media_t* pwg = Cups().pwgMediaForPWG(media);
  return Text(pwg != nullptr && pwg->ppd != nullptr ? pwg->ppd : media);
}

// "tray-1" as "Tray 1".
String KeywordName(const char* localized, const char* keyword) {
  if (localized != nullptr && std::strcmp(localized, keyword) != 0) return Text(localized);
  std::string name = keyword;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '-') name[i] = ' ';
    if (i == 0 && name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
  }
  return Text(name.c_str());
}

void ReadPapers(TCupsQueue& q) {
  const int count = Cups().cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, q.Dest, q.Info, CUPS_MEDIA_FLAGS_DEFAULT);
  std::int16_t own = kFirstOwnNumber;
  for (int i = 0; i < count; ++i) {
    cups_size_t size{};
    if (Cups().cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, q.Dest, q.Info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size) == 0)
      continue;
    TCupsPaper paper;
    paper.Media = size.media;
    const auto known = std::find_if(std::begin(kPaperNumbers), std::end(kPaperNumbers),
                                    [&](const TPaperNumber& n) { return n.Pwg == paper.Media; });
    paper.Number = known != std::end(kPaperNumbers) ? known->Number : own++;
    paper.Name = MediaName(
        Cups().cupsLocalizeDestMedia(CUPS_HTTP_DEFAULT, q.Dest, q.Info, CUPS_MEDIA_FLAGS_DEFAULT, &size), size.media);
    paper.Width = size.width;
    paper.Length = size.length;
    paper.Left = size.left;
    paper.Bottom = size.bottom;
    paper.Right = size.right;
    paper.Top = size.top;
    q.Papers.push_back(std::move(paper));
  }
  // Custom sizes are the range between the "custom_min_" and "custom_max_" media.
  if (ipp_attribute_t* media = Cups().cupsFindDestSupported(CUPS_HTTP_DEFAULT, q.Dest, q.Info, "media")) {
    for (int i = 0; i < Cups().ippGetCount(media); ++i) {
      const char* value = Cups().ippGetString(media, i, nullptr);
      const pwg_media_t* pwg = value != nullptr ? Cups().pwgMediaForPWG(value) : nullptr;
      if (pwg == nullptr) continue;
      if (std::strncmp(value, "custom_min_", 11) == 0) q.MinExtent = PackExtent(pwg->width, pwg->length);
      if (std::strncmp(value, "custom_max_", 11) == 0) q.MaxExtent = PackExtent(pwg->width, pwg->length);
    }
  }
}

void ReadBins(TCupsQueue& q) {
  ipp_attribute_t* sources = Cups().cupsFindDestSupported(CUPS_HTTP_DEFAULT, q.Dest, q.Info, "media-source");
  if (sources == nullptr) return;
  std::int16_t own = kFirstOwnNumber;
  for (int i = 0; i < Cups().ippGetCount(sources); ++i) {
    const char* keyword = Cups().ippGetString(sources, i, nullptr);
    if (keyword == nullptr) continue;
    TCupsBin bin;
    bin.Keyword = keyword;
    const auto known = std::find_if(std::begin(kBinNumbers), std::end(kBinNumbers),
                                    [&](const TBinNumber& n) { return n.Keyword == bin.Keyword; });
    // Two keywords of one platform number (top and tray-1) keep the first.
    const bool taken = known != std::end(kBinNumbers) && q.FindBin(known->Number) != nullptr;
    bin.Number = known != std::end(kBinNumbers) && !taken ? known->Number : own++;
    bin.Name =
        KeywordName(Cups().cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, q.Dest, q.Info, "media-source", keyword), keyword);
    q.Bins.push_back(std::move(bin));
  }
}

void ReadCapabilities(TCupsQueue& q) {
  if (ipp_attribute_t* copies = Cups().cupsFindDestSupported(CUPS_HTTP_DEFAULT, q.Dest, q.Info, "copies")) {
    int upper = 1;
    if (Cups().ippGetValueTag(copies) == IPP_TAG_RANGE) {
      Cups().ippGetRange(copies, 0, &upper);
    } else if (Cups().ippGetValueTag(copies) == IPP_TAG_INTEGER) {
      upper = Cups().ippGetInteger(copies, 0);
    }
    q.MaxCopies = std::clamp(upper, 1, 0x7FFF);
  }
  q.Duplex = q.Supports("sides", "two-sided-long-edge");
  q.Collate = q.Supports("multiple-document-handling", "separate-documents-collated-copies");
  q.Landscape = q.Supports("orientation-requested", "4");
  q.Color = q.Supports("print-color-mode", "color");
  if (ipp_attribute_t* res = Cups().cupsFindDestDefault(CUPS_HTTP_DEFAULT, q.Dest, q.Info, "printer-resolution")) {
    int y = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    const int x = Cups().ippGetResolution(res, 0, &y, &units);
    const int dpi = units == IPP_RES_PER_CM ? static_cast<int>(std::lround(x * 2.54)) : x;
    if (dpi > 0) q.Dpi = dpi;
  }
}

std::string DefaultValue(const TCupsQueue& q, const char* option) {
  // A value the user or the queue set (lpoptions, lpadmin -o) first.
  if (const char* value = Cups().cupsGetOption(option, q.Dest->num_options, q.Dest->options)) return value;
  ipp_attribute_t* attr = Cups().cupsFindDestDefault(CUPS_HTTP_DEFAULT, q.Dest, q.Info, option);
  if (attr == nullptr) return std::string();
  char buffer[256] = "";
  Cups().ippAttributeString(attr, buffer, sizeof buffer);
  return buffer;
}

void ReadDefaults(TCupsQueue& q) {
  TDevMode& dm = q.Defaults;
  dm.dmSpecVersion = 0x0401;
  dm.dmSize = sizeof(TDevMode);
  const String name = q.Name.substr(0, 31);
  std::copy(name.begin(), name.end(), dm.dmDeviceName);
  dm.dmFields =
      DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION;
  cups_size_t size{};
  const TCupsPaper* paper = nullptr;
  if (Cups().cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, q.Dest, q.Info, CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0) {
    const auto it =
        std::find_if(q.Papers.begin(), q.Papers.end(), [&](const TCupsPaper& p) { return p.Media == size.media; });
    if (it != q.Papers.end()) paper = &*it;
  }
  if (paper == nullptr && !q.Papers.empty()) paper = &q.Papers.front();
  dm.dmPaperSize = paper != nullptr ? paper->Number : DMPAPER_LETTER;
  const std::string orientation = DefaultValue(q, "orientation-requested");
  dm.dmOrientation = orientation == "4" || orientation == "landscape" ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  const int copies = std::atoi(DefaultValue(q, "copies").c_str());
  dm.dmCopies = static_cast<std::int16_t>(std::clamp(copies, 1, q.MaxCopies));
  dm.dmPrintQuality = static_cast<std::int16_t>(q.Dpi);
  dm.dmYResolution = static_cast<std::int16_t>(q.Dpi);
  if (q.Duplex) {
    dm.dmFields |= DM_DUPLEX;
    const std::string sides = DefaultValue(q, "sides");
    dm.dmDuplex = sides == "two-sided-long-edge"    ? DMDUP_VERTICAL
                  : sides == "two-sided-short-edge" ? DMDUP_HORIZONTAL
                                                    : DMDUP_SIMPLEX;
  }
  if (q.Collate) {
    dm.dmFields |= DM_COLLATE;
    const std::string handling = DefaultValue(q, "multiple-document-handling");
    dm.dmCollate = handling == "separate-documents-collated-copies" || DefaultValue(q, "collate") == "true"
                       ? DMCOLLATE_TRUE
                       : DMCOLLATE_FALSE;
  }
  if (!q.Bins.empty()) {
    dm.dmFields |= DM_DEFAULTSOURCE;
    const std::string source = DefaultValue(q, "media-source");
    const auto it = std::find_if(q.Bins.begin(), q.Bins.end(), [&](const TCupsBin& b) { return b.Keyword == source; });
    dm.dmDefaultSource = (it != q.Bins.end() ? *it : q.Bins.front()).Number;
  }
  dm.dmColor = q.Color ? 2 : 1;
}

// The smallest value of the printer's supported margins on one side,
// hundredths of a millimetre.
int NarrowestMargin(const TCupsQueue& q, const char* side) {
  ipp_attribute_t* margins = Cups().cupsFindDestSupported(CUPS_HTTP_DEFAULT, q.Dest, q.Info, side);
  if (margins == nullptr || Cups().ippGetCount(margins) == 0) return 0;
  int narrowest = Cups().ippGetInteger(margins, 0);
  for (int i = 1; i < Cups().ippGetCount(margins); ++i)
    narrowest = std::min(narrowest, Cups().ippGetInteger(margins, i));
  return std::max(narrowest, 0);
}

// The sheet a settings record asks for, hundredths of a millimetre: a custom
// size, one of the papers, or else the default paper.
TCupsPaper SheetFor(const TCupsQueue& q, const TDevMode& dm) {
  if (dm.dmPaperWidth > 0 && dm.dmPaperLength > 0) {
    TCupsPaper sheet;
    sheet.Width = dm.dmPaperWidth * 10;
    sheet.Length = dm.dmPaperLength * 10;
    cups_size_t size{};
    if (Cups().cupsGetDestMediaBySize(CUPS_HTTP_DEFAULT, q.Dest, q.Info, sheet.Width, sheet.Length,
                                      CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0) {
      sheet.Media = size.media;
      sheet.Left = size.left;
      sheet.Bottom = size.bottom;
      sheet.Right = size.right;
      sheet.Top = size.top;
    }
    if (sheet.Left == 0 && sheet.Bottom == 0 && sheet.Right == 0 && sheet.Top == 0) {
      // CUPS gives custom sizes no margins: the printer's narrowest ones hold.
      sheet.Left = NarrowestMargin(q, "media-left-margin");
      sheet.Bottom = NarrowestMargin(q, "media-bottom-margin");
      sheet.Right = NarrowestMargin(q, "media-right-margin");
      sheet.Top = NarrowestMargin(q, "media-top-margin");
    }
    if (sheet.Media.empty()) {
      char name[128];
      Cups().pwgFormatSizeName(name, sizeof name, "custom", nullptr, sheet.Width, sheet.Length, nullptr);
      sheet.Media = name;
    }
    return sheet;
  }
  if (const TCupsPaper* paper = q.FindPaper(dm.dmPaperSize)) return *paper;
  if (const TCupsPaper* paper = q.FindPaper(q.Defaults.dmPaperSize)) return *paper;
  TCupsPaper letter;
  letter.Media = "na_letter_8.5x11in";
  letter.Width = 21590;
  letter.Length = 27940;
  return letter;
}

}  // namespace

// --- Contexts -------------------------------------------------------------------------

// A context on one destination with the settings it was made or reset with,
// and the job it runs, if any.
class TCupsPrintingServices::TContext : public TDeviceContext {
 public:
  TContext(std::shared_ptr<TCupsQueue> queue, const TDevMode* devMode)
      : TDeviceContext(queue->Dpi, queue->Dpi), Queue(std::move(queue)) {
    Settings = devMode != nullptr ? *devMode : Queue->Defaults;
    SetNumColors(Queue->Color ? DC_TRUE_COLOR : 2);
  }

  bool Landscape() const {
    return (Settings.dmFields & DM_ORIENTATION) != 0 && Settings.dmOrientation == DMORIENT_LANDSCAPE;
  }

  enum TJob : std::uint8_t { jbNone, jbPrinter, jbFile };

  std::shared_ptr<TCupsQueue> Queue;
  TDevMode Settings{};
  TJob Job = jbNone;
  int JobId = 0;
  String OutputFile;
  String DocName;
  bool DocumentSent = false;
};

// --- Services ---------------------------------------------------------------------------

TCupsPrintingServices::TCupsPrintingServices() {
  std::string error;
  if (kdcups::CupsLibrary(&error) == nullptr) throw EPrinter(Utf8ToString(error));
}
TCupsPrintingServices::~TCupsPrintingServices() = default;

bool TCupsPrintingServices::Fail(const String& why) {
  FLastError = why;
  return false;
}

std::shared_ptr<TCupsQueue> TCupsPrintingServices::Queue(const String& name) {
  const auto found = FQueues.find(name);
  if (found != FQueues.end()) return found->second;
  const std::string utf8 = StringToUtf8(name);
  const std::size_t slash = utf8.find('/');
  const std::string base = utf8.substr(0, slash);
  const std::string instance = slash == std::string::npos ? std::string() : utf8.substr(slash + 1);
  auto queue = std::make_shared<TCupsQueue>();
  queue->Name = name;
  queue->Dest = Cups().cupsGetNamedDest(CUPS_HTTP_DEFAULT, base.c_str(), instance.empty() ? nullptr : instance.c_str());
  if (queue->Dest != nullptr) queue->Info = Cups().cupsCopyDestInfo(CUPS_HTTP_DEFAULT, queue->Dest);
  if (queue->Dest == nullptr || queue->Info == nullptr) {
    Fail(u"The printer \"" + name + u"\" is not available: " + Text(Cups().cupsLastErrorString()));
    return nullptr;
  }
  ReadPapers(*queue);
  ReadBins(*queue);
  ReadCapabilities(*queue);
  ReadDefaults(*queue);
  FQueues[name] = queue;
  return queue;
}

bool TCupsPrintingServices::EnumPrinters(bool, int, std::vector<TPrinterInfo>& printers) {
  cups_dest_t* dests = nullptr;
  const int count = Cups().cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  if (count <= 0) {
    return Fail(u"No CUPS server with printers answers: " + Text(Cups().cupsLastErrorString()));
  }
  printers.clear();
  for (int i = 0; i < count; ++i) {
    std::string name = dests[i].name;
    if (dests[i].instance != nullptr) name += '/' + std::string(dests[i].instance);
    printers.push_back({Utf8ToString(name), String()});
  }
  Cups().cupsFreeDests(count, dests);
  // A new list may describe changed queues: read them anew when next used.
  FQueues.clear();
  return true;
}

String TCupsPrintingServices::GetDefaultPrinterProfile() {
  String name;
  const char* chosen = std::getenv("CUPS_PRINTER");
  if (chosen != nullptr && *chosen != '\0') {
    const std::string text = chosen;
    const std::size_t slash = text.find('/');
    const std::string instance = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    if (cups_dest_t* dest = Cups().cupsGetNamedDest(CUPS_HTTP_DEFAULT, text.substr(0, slash).c_str(),
                                                    instance.empty() ? nullptr : instance.c_str())) {
      name = Utf8ToString(text);
      Cups().cupsFreeDests(1, dest);
    }
  }
  if (name.empty()) {
    // CUPS's own choice: LPDEST or PRINTER, lpoptions, then the server's default.
    if (cups_dest_t* dest = Cups().cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr)) {
      std::string text = dest->name;
      if (dest->instance != nullptr) text += '/' + std::string(dest->instance);
      name = Utf8ToString(text);
      Cups().cupsFreeDests(1, dest);
    }
  }
  return name.empty() ? String() : name + u",CUPS,";
}

HPRINTER TCupsPrintingServices::OpenPrinter(const String& deviceName) {
  if (!Queue(deviceName)) return HPRINTER::hpNone;
  const std::uintptr_t handle = FNextHandle++;
  FOpen[handle] = deviceName;
  return static_cast<HPRINTER>(handle);
}

void TCupsPrintingServices::ClosePrinter(HPRINTER printer) { FOpen.erase(static_cast<std::uintptr_t>(printer)); }

int TCupsPrintingServices::GetDevModeSize(HPRINTER printer, const String& deviceName) {
  if (FOpen.count(static_cast<std::uintptr_t>(printer)) == 0 || !Queue(deviceName)) return -1;
  return static_cast<int>(sizeof(TDevMode));
}

bool TCupsPrintingServices::GetDevMode(HPRINTER printer, const String& deviceName, TDevModeBlock& block) {
  const std::shared_ptr<TCupsQueue> queue =
      FOpen.count(static_cast<std::uintptr_t>(printer)) != 0 ? Queue(deviceName) : nullptr;
  if (!queue) return false;
  std::memcpy(block.Bytes(), &queue->Defaults, sizeof(TDevMode));
  return true;
}

int TCupsPrintingServices::DeviceCapability(const String& deviceName, const String&, TDeviceCapability capability,
                                            const TDevMode*) {
  const std::shared_ptr<TCupsQueue> queue = Queue(deviceName);
  if (!queue) return -1;
  switch (capability) {
    case dcCopies:
      return queue->MaxCopies;
    case dcDuplex:
      return queue->Duplex ? 1 : 0;
    case dcCollate:
      return queue->Collate ? 1 : 0;
    case dcOrientation:
      return queue->Landscape ? 90 : 0;
    case dcMinExtent:
      return queue->MinExtent;
    case dcMaxExtent:
      return queue->MaxExtent;
  }
  return -1;
}

bool TCupsPrintingServices::EnumBins(const String& deviceName, const String&, const TDevMode*,
                                     std::vector<TPrinterBin>& bins) {
  const std::shared_ptr<TCupsQueue> queue = Queue(deviceName);
  if (!queue) return false;
  bins.clear();
  for (const TCupsBin& bin : queue->Bins) bins.push_back({bin.Number, bin.Name});
  return true;
}

bool TCupsPrintingServices::EnumPapers(const String& deviceName, const String&, const TDevMode*,
                                       std::vector<TPrinterPaper>& papers) {
  const std::shared_ptr<TCupsQueue> queue = Queue(deviceName);
  if (!queue) return false;
  papers.clear();
  for (const TCupsPaper& paper : queue->Papers) {
    papers.push_back({paper.Number, paper.Name, {TenthsOfMm(paper.Width), TenthsOfMm(paper.Length)}});
  }
  return true;
}

std::unique_ptr<TDeviceContext> TCupsPrintingServices::MakeContext(const String& device, const TDevMode* devMode) {
  std::shared_ptr<TCupsQueue> queue = Queue(device);
  if (!queue) return nullptr;
  return std::make_unique<TContext>(std::move(queue), devMode);
}

std::unique_ptr<TDeviceContext> TCupsPrintingServices::CreateIC(const String&, const String& device, const String&,
                                                                const TDevMode* devMode) {
  return MakeContext(device, devMode);
}

std::unique_ptr<TDeviceContext> TCupsPrintingServices::CreateDC(const String&, const String& device, const String&,
                                                                const TDevMode* devMode) {
  return MakeContext(device, devMode);
}

bool TCupsPrintingServices::ResetDC(HDC dc, const TDevMode& devMode) {
  auto* context = dynamic_cast<TContext*>(dc);
  if (context == nullptr) return false;
  context->Settings = devMode;
  return true;
}

int TCupsPrintingServices::GetDeviceCaps(HDC dc, TDeviceCapsIndex index) {
  const auto* context = dynamic_cast<const TContext*>(dc);
  if (context == nullptr) return 0;
  const TCupsQueue& q = *context->Queue;
  const TCupsPaper sheet = SheetFor(q, context->Settings);
  const int dpi = q.Dpi;
  // Turned a quarter counter-clockwise: the portrait top edge is the left one.
  const bool turn = context->Landscape();
  const int width = Pixels(turn ? sheet.Length : sheet.Width, dpi);
  const int height = Pixels(turn ? sheet.Width : sheet.Length, dpi);
  const int left = Pixels(turn ? sheet.Top : sheet.Left, dpi);
  const int top = Pixels(turn ? sheet.Right : sheet.Top, dpi);
  const int right = Pixels(turn ? sheet.Bottom : sheet.Right, dpi);
  const int bottom = Pixels(turn ? sheet.Left : sheet.Bottom, dpi);
  switch (index) {
    case dciHorzRes:
      return width - left - right;
    case dciVertRes:
      return height - top - bottom;
    case dciLogPixelsX:
    case dciLogPixelsY:
      return dpi;
    case dciPhysicalWidth:
      return width;
    case dciPhysicalHeight:
      return height;
    case dciPhysicalOffsetX:
      return left;
    case dciPhysicalOffsetY:
      return top;
    case dciNumColors:
      return context->GetNumColors();
  }
  return 0;
}

// A CUPS destination prints the fonts its documents embed; it has none of its
// own to offer.
std::vector<String> TCupsPrintingServices::EnumFontFaces(HDC) { return {}; }

int TCupsPrintingServices::StartDoc(HDC dc, const String& docName, const String& output) {
  auto* context = dynamic_cast<TContext*>(dc);
  if (context == nullptr || context->Job != TContext::jbNone) {
    Fail(u"No print job can start on this context");
    return 0;
  }
  context->DocName = docName;
  context->DocumentSent = false;
  if (!output.empty()) {
    context->Job = TContext::jbFile;
    context->OutputFile = output;
    return 1;
  }
  const TCupsQueue& q = *context->Queue;
  const TDevMode& dm = context->Settings;
  TOptions options;
  if ((dm.dmFields & DM_COPIES) != 0 && dm.dmCopies > 1) options.Add("copies", std::to_string(dm.dmCopies));
  if ((dm.dmFields & DM_COLLATE) != 0 && q.Collate) {
    options.Add("multiple-document-handling", dm.dmCollate == DMCOLLATE_TRUE ? "separate-documents-collated-copies"
                                                                             : "separate-documents-uncollated-copies");
  }
  if ((dm.dmFields & DM_DUPLEX) != 0 && q.Duplex) {
    options.Add("sides", dm.dmDuplex == DMDUP_VERTICAL     ? "two-sided-long-edge"
                         : dm.dmDuplex == DMDUP_HORIZONTAL ? "two-sided-short-edge"
                                                           : "one-sided");
  }
  options.Add("media", SheetFor(q, dm).Media);
  if ((dm.dmFields & DM_DEFAULTSOURCE) != 0) {
    if (const TCupsBin* bin = q.FindBin(dm.dmDefaultSource)) options.Add("media-source", bin->Keyword);
  }
  if ((dm.dmFields & DM_ORIENTATION) != 0 && q.Landscape) {
    options.Add("orientation-requested", dm.dmOrientation == DMORIENT_LANDSCAPE ? "4" : "3");
  }
  int jobId = 0;
  const std::string title = StringToUtf8(docName.empty() ? String(u"Untitled") : docName);
  const ipp_status_t status = Cups().cupsCreateDestJob(CUPS_HTTP_DEFAULT, q.Dest, q.Info, &jobId, title.c_str(),
                                                       options.Count(), options.Options());
  if (status > IPP_STATUS_OK_EVENTS_COMPLETE || jobId <= 0) {
    Fail(u"The printer \"" + q.Name + u"\" refused the job: " + Text(Cups().cupsLastErrorString()));
    return 0;
  }
  context->Job = TContext::jbPrinter;
  context->JobId = jobId;
  return jobId;
}

bool TCupsPrintingServices::SendDocument(HDC dc, const char* format, const std::uint8_t* data, std::size_t size) {
  auto* context = dynamic_cast<TContext*>(dc);
  if (context == nullptr || context->Job == TContext::jbNone) return Fail(u"No print job is open on this context");
  if (context->DocumentSent) return Fail(u"The print job already has its document");
  if (context->Job == TContext::jbFile) {
    // Whole or not at all: an earlier file of that name stays until the
    // document is complete.
    try {
      const String part = CreatePartFile(context->OutputFile);
      std::FILE* file = std::fopen(StringToUtf8(part).c_str(), "wb");
      const bool written = file != nullptr && std::fwrite(data, 1, size, file) == size;
      const bool closed = file != nullptr && std::fclose(file) == 0;
      if (!written || !closed) {
        std::remove(StringToUtf8(part).c_str());
        return Fail(u"Cannot write the file \"" + context->OutputFile + u"\"");
      }
      ReplaceFile(part, context->OutputFile);
    } catch (const Exception& e) {
      return Fail(e.Message());
    }
    context->DocumentSent = true;
    return true;
  }
  const TCupsQueue& q = *context->Queue;
  const std::string name = StringToUtf8(context->DocName);
  if (Cups().cupsStartDestDocument(CUPS_HTTP_DEFAULT, q.Dest, q.Info, context->JobId, name.c_str(), format, 0, nullptr,
                                   1) != HTTP_STATUS_CONTINUE) {
    return Fail(u"The printer \"" + q.Name + u"\" did not take the document: " + Text(Cups().cupsLastErrorString()));
  }
  for (std::size_t done = 0; done < size;) {
    const std::size_t block = std::min(kWriteBlock, size - done);
    if (Cups().cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(data + done), block) !=
        HTTP_STATUS_CONTINUE) {
      Cups().cupsFinishDestDocument(CUPS_HTTP_DEFAULT, q.Dest, q.Info);
      return Fail(u"Sending the document to the printer \"" + q.Name + u"\" failed: " +
                  Text(Cups().cupsLastErrorString()));
    }
    done += block;
  }
  if (Cups().cupsFinishDestDocument(CUPS_HTTP_DEFAULT, q.Dest, q.Info) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    return Fail(u"The printer \"" + q.Name + u"\" refused the document: " + Text(Cups().cupsLastErrorString()));
  }
  context->DocumentSent = true;
  return true;
}

bool TCupsPrintingServices::EndDoc(HDC dc) {
  auto* context = dynamic_cast<TContext*>(dc);
  if (context == nullptr || context->Job == TContext::jbNone) return Fail(u"No print job is open on this context");
  const bool sent = context->DocumentSent;
  if (!sent && context->Job == TContext::jbPrinter) {
    // A job without its document would wait on the server for ever.
    Cups().cupsCancelDestJob(CUPS_HTTP_DEFAULT, context->Queue->Dest, context->JobId);
  }
  context->Job = TContext::jbNone;
  context->JobId = 0;
  if (!sent) {
    return Fail(u"The print job \"" + context->DocName +
                u"\" received no document: CUPS prints documents, not drawing on a context");
  }
  return true;
}

bool TCupsPrintingServices::StartPage(HDC dc) {
  const auto* context = dynamic_cast<const TContext*>(dc);
  return context != nullptr && context->Job != TContext::jbNone;
}

bool TCupsPrintingServices::EndPage(HDC dc) { return StartPage(dc); }

bool TCupsPrintingServices::AbortDoc(HDC dc) {
  auto* context = dynamic_cast<TContext*>(dc);
  if (context == nullptr || context->Job == TContext::jbNone) return Fail(u"No print job is open on this context");
  bool ok = true;
  if (context->Job == TContext::jbPrinter && Cups().cupsCancelDestJob(CUPS_HTTP_DEFAULT, context->Queue->Dest,
                                                                      context->JobId) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    ok = Fail(u"The job could not be cancelled: " + Text(Cups().cupsLastErrorString()));
  }
  context->Job = TContext::jbNone;
  context->JobId = 0;
  return ok;
}

// Raw device data has no place in a CUPS job of documents.
int TCupsPrintingServices::Escape(HDC, int, const std::uint8_t*, std::size_t) {
  Fail(u"CUPS printers take no pass-through data");
  return 0;
}

bool TCupsPrintingServices::PrintDlg(TPrintDlg& dialog) { return FDialogHandler ? FDialogHandler(dialog) : false; }

bool TCupsPrintingServices::GetSystemPrinter(TSystemPrinter& printer) {
  if (FSystemPrinter.Device.empty()) return false;
  printer.Device = FSystemPrinter.Device;
  printer.Driver = FSystemPrinter.Driver;
  printer.Port = FSystemPrinter.Port;
  printer.DevMode = FSystemPrinter.DevMode ? FSystemPrinter.DevMode->Clone() : nullptr;
  return true;
}

void TCupsPrintingServices::SetSystemPrinter(TSystemPrinter printer) { FSystemPrinter = std::move(printer); }

std::shared_ptr<TPrintingServices> TryCreateCupsPrintingServices() {
  if (!kdcups::CupsMayAnswer() || kdcups::CupsLibrary() == nullptr) return nullptr;
  cups_dest_t* dests = nullptr;
  const int count = Cups().cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  Cups().cupsFreeDests(count, dests);
  if (count <= 0) return nullptr;
  return std::make_shared<TCupsPrintingServices>();
}
