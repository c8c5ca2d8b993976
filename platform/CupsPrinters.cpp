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
  TBoundLibrary<TCupsLibrary> loaded =
      BindLibrary<TCupsLibrary>(soname, "CUPS library", [](TSharedLibrary& library, TCupsLibrary& table) {
        library.Bind("cupsAddOption", table.cupsAddOption);
        library.Bind("cupsCancelDestJob", table.cupsCancelDestJob);
        library.Bind("cupsCheckDestSupported", table.cupsCheckDestSupported);
        library.Bind("cupsCopyDestInfo", table.cupsCopyDestInfo);
        library.Bind("cupsEncodeOptions2", table.cupsEncodeOptions2);
        library.Bind("cupsEncryption", table.cupsEncryption);
        library.Bind("cupsFindDestDefault", table.cupsFindDestDefault);
        library.Bind("cupsFindDestSupported", table.cupsFindDestSupported);
        library.Bind("cupsFreeDestInfo", table.cupsFreeDestInfo);
        library.Bind("cupsFreeDests", table.cupsFreeDests);
        library.Bind("cupsFreeOptions", table.cupsFreeOptions);
        library.Bind("cupsGetDestMediaByIndex", table.cupsGetDestMediaByIndex);
        library.Bind("cupsGetDestMediaBySize", table.cupsGetDestMediaBySize);
        library.Bind("cupsGetDestMediaCount", table.cupsGetDestMediaCount);
        library.Bind("cupsGetDests2", table.cupsGetDests2);
        library.Bind("cupsGetNamedDest", table.cupsGetNamedDest);
        library.Bind("cupsGetOption", table.cupsGetOption);
        library.Bind("cupsGetPPD3", table.cupsGetPPD3);
        library.Bind("cupsGetResponse", table.cupsGetResponse);
        library.Bind("cupsLastError", table.cupsLastError);
        library.Bind("cupsLastErrorString", table.cupsLastErrorString);
        library.Bind("cupsLocalizeDestMedia", table.cupsLocalizeDestMedia);
        library.Bind("cupsLocalizeDestValue", table.cupsLocalizeDestValue);
        library.Bind("cupsRemoveOption", table.cupsRemoveOption);
        library.Bind("cupsSendRequest", table.cupsSendRequest);
        library.Bind("cupsServer", table.cupsServer);
        library.Bind("cupsUser", table.cupsUser);
        library.Bind("cupsWriteRequestData", table.cupsWriteRequestData);
        library.Bind("httpClose", table.httpClose);
        library.Bind("httpConnect2", table.httpConnect2);
        library.Bind("ippAddString", table.ippAddString);
        library.Bind("ippAttributeString", table.ippAttributeString);
        library.Bind("ippDelete", table.ippDelete);
        library.Bind("ippFindAttribute", table.ippFindAttribute);
        library.Bind("ippGetCollection", table.ippGetCollection);
        library.Bind("ippGetCount", table.ippGetCount);
        library.Bind("ippGetInteger", table.ippGetInteger);
        library.Bind("ippGetRange", table.ippGetRange);
        library.Bind("ippGetResolution", table.ippGetResolution);
        library.Bind("ippGetString", table.ippGetString);
        library.Bind("ippGetValueTag", table.ippGetValueTag);
        library.Bind("ippLength", table.ippLength);
        library.Bind("ippNewRequest", table.ippNewRequest);
        library.Bind("ippPort", table.ippPort);
        library.Bind("pwgFormatSizeName", table.pwgFormatSizeName);
        library.Bind("pwgMediaForLegacy", table.pwgMediaForLegacy);
        library.Bind("pwgMediaForPPD", table.pwgMediaForPPD);
        library.Bind("pwgMediaForPWG", table.pwgMediaForPWG);
      });
  error = std::move(loaded.Error);
  return std::move(loaded.Table);
}

namespace {

struct TCupsLoad {
  std::once_flag Once;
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
  std::call_once(load.Once, [&] { load.Library = LoadCupsLibrary(CupsSoName, load.Error); });
  if (load.Library == nullptr && error != nullptr) *error = load.Error;
  return load.Library.get();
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
  String Name;          // the queue's own name when its PPD gives one
  std::string Keyword;  // IPP media-source value
  std::string Choice;   // the PPD's InputSlot choice, empty without one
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
  std::string Uri;       // printer-uri-supported
  std::string Resource;  // its path, where requests for the queue go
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

bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t extra = c < 0x80             ? 0
                              : (c & 0xE0) == 0xC0 ? 1
                              : (c & 0xF0) == 0xE0 ? 2
                              : (c & 0xF8) == 0xF0 ? 3
                                                   : 4;
    if (extra > 3 || text.size() - i - 1 < extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// A PPD's text: UTF-8 when it is valid UTF-8, else ISO Latin-1, the PPD
// files' own default encoding.
String PpdText(const std::string& text) {
  if (IsUtf8(text)) return Utf8ToString(text);
  String latin1;
  for (const char c : text) latin1 += static_cast<char16_t>(static_cast<unsigned char>(c));
  return latin1;
}

// The choices of one main keyword of the queue's PPD ("InputSlot"), in order,
// each with its own text ("Tray2" with "Lower tray"; the name when it has no
// text). Empty when the queue has no PPD, as a driverless one has not.
std::vector<std::pair<std::string, std::string>> PpdChoices(const TCupsQueue& q, const std::string& keyword) {
  std::vector<std::pair<std::string, std::string>> choices;
  char file[1024] = "";
  time_t modified = 0;
  const std::string base = StringToUtf8(q.Name.substr(0, q.Name.find(u'/')));
  if (Cups().cupsGetPPD3(CUPS_HTTP_DEFAULT, base.c_str(), &modified, file, sizeof file) != HTTP_STATUS_OK) {
    if (file[0] != 0) unlink(file);
    return choices;
  }
  const std::string prefix = "*" + keyword + " ";
  std::FILE* in = std::fopen(file, "r");
  char line[512];
  while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
    const std::string_view text(line);
    if (text.rfind(prefix, 0) != 0) continue;
    const std::string_view entry = text.substr(prefix.size(), text.find(':') - std::min(text.find(':'), prefix.size()));
    const std::size_t slash = entry.find('/');
    std::string name(entry.substr(0, slash));
    std::string shown(slash == std::string_view::npos ? entry : entry.substr(slash + 1));
    if (name.empty()) continue;
    choices.emplace_back(std::move(name), shown.empty() ? std::string(entry.substr(0, slash)) : std::move(shown));
  }
  if (in != nullptr) std::fclose(in);
  unlink(file);
  return choices;
}

void ReadBins(TCupsQueue& q) {
  ipp_attribute_t* sources = Cups().cupsFindDestSupported(CUPS_HTTP_DEFAULT, q.Dest, q.Info, "media-source");
  if (sources == nullptr) return;
  // CUPS lists a PPD's input slots as media sources in the PPD's order, under
  // keywords of its own making ("Tray2" as "tray-2", "Upper" as "top"): the
  // queue's names are the PPD's texts, matched by position.
  const auto slots = PpdChoices(q, "InputSlot");
  const bool named = static_cast<int>(slots.size()) == Cups().ippGetCount(sources);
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
    if (named) {
      bin.Choice = slots[static_cast<std::size_t>(i)].first;
      bin.Name = PpdText(slots[static_cast<std::size_t>(i)].second);
    } else {
      bin.Name = KeywordName(Cups().cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, q.Dest, q.Info, "media-source", keyword),
                             keyword);
    }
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

// The queue's paper of `width` x `length` (hundredths of a millimetre, a
// millimetre's leeway, either way round); null when it has none.
const TCupsPaper* FindPaperBySize(const TCupsQueue& q, int width, int length) {
  constexpr int leeway = 100;
  for (const TCupsPaper& p : q.Papers) {
    if (std::abs(p.Width - width) <= leeway && std::abs(p.Length - length) <= leeway) return &p;
    if (std::abs(p.Width - length) <= leeway && std::abs(p.Length - width) <= leeway) return &p;
  }
  return nullptr;
}

bool SameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The queue's paper a media name means, in any of the forms users and
// queues give it: PWG ("iso_a4_210x297mm"), legacy IPP ("iso-a4", "letter"),
// PPD ("A4", "Legal") or the queue's own name for it, in any letter case.
// Null when none of the queue's papers has that size.
const TCupsPaper* FindPaperByName(const TCupsQueue& q, const std::string& name) {
  if (name.empty()) return nullptr;
  for (const TCupsPaper& p : q.Papers) {
    if (p.Media == name || SameAscii(StringToUtf8(p.Name), name)) return &p;
  }
  const pwg_media_t* pwg = Cups().pwgMediaForPWG(name.c_str());
  if (pwg == nullptr) pwg = Cups().pwgMediaForLegacy(name.c_str());
  if (pwg == nullptr) pwg = Cups().pwgMediaForPPD(name.c_str());
  return pwg != nullptr ? FindPaperBySize(q, pwg->width, pwg->length) : nullptr;
}

// The queue's bin a media source name means: its IPP keyword, its PPD
// choice or the queue's own name for it, in any letter case; null when none.
const TCupsBin* FindBinByName(const TCupsQueue& q, const std::string& name) {
  for (const TCupsBin& b : q.Bins) {
    if (SameAscii(b.Keyword, name) || (!b.Choice.empty() && SameAscii(b.Choice, name)) ||
        SameAscii(StringToUtf8(b.Name), name))
      return &b;
  }
  return nullptr;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

// The queue's default paper as lp and the scheduler see it: the user's saved
// PPD "PageSize", or the user's or the queue's saved "media" (which may also
// name a source: "A4,tray-2"), then the queue's media-default, then the size in its
// media-col-default. libcups's own answer for the default (through its
// media database) is not taken: 2.4 gives Letter for an A4 default.
const TCupsPaper* DefaultPaper(const TCupsQueue& q) {
  // A PPD size comes only from the user's lpoptions, while "media" may be
  // the queue's own saved default: the user's wins.
  for (const char* option : {"PageSize", "PageRegion", "media"}) {
    if (const char* value = Cups().cupsGetOption(option, q.Dest->num_options, q.Dest->options)) {
      for (const std::string& item : SplitList(value)) {
        if (const TCupsPaper* paper = FindPaperByName(q, item)) return paper;
      }
    }
  }
  if (ipp_attribute_t* media = Cups().cupsFindDestDefault(CUPS_HTTP_DEFAULT, q.Dest, q.Info, "media")) {
    const char* value = Cups().ippGetString(media, 0, nullptr);
    if (const TCupsPaper* paper = value != nullptr ? FindPaperByName(q, value) : nullptr) return paper;
  }
  if (ipp_attribute_t* col = Cups().cupsFindDestDefault(CUPS_HTTP_DEFAULT, q.Dest, q.Info, "media-col")) {
    ipp_t* collection = Cups().ippGetCollection(col, 0);
    ipp_attribute_t* size =
        collection != nullptr ? Cups().ippFindAttribute(collection, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
    ipp_t* dimensions = size != nullptr ? Cups().ippGetCollection(size, 0) : nullptr;
    ipp_attribute_t* x =
        dimensions != nullptr ? Cups().ippFindAttribute(dimensions, "x-dimension", IPP_TAG_INTEGER) : nullptr;
    ipp_attribute_t* y =
        dimensions != nullptr ? Cups().ippFindAttribute(dimensions, "y-dimension", IPP_TAG_INTEGER) : nullptr;
    if (x != nullptr && y != nullptr) {
      if (const TCupsPaper* paper = FindPaperBySize(q, Cups().ippGetInteger(x, 0), Cups().ippGetInteger(y, 0)))
        return paper;
    }
  }
  return q.Papers.empty() ? nullptr : &q.Papers.front();
}

// The default media source: a saved "media-source" or PPD "InputSlot", or a
// source named in a saved "media" list, then the queue's default.
const TCupsBin* DefaultBin(const TCupsQueue& q) {
  for (const char* option : {"media-source", "InputSlot", "media"}) {
    if (const char* value = Cups().cupsGetOption(option, q.Dest->num_options, q.Dest->options)) {
      for (const std::string& item : SplitList(value)) {
        if (const TCupsBin* bin = FindBinByName(q, item)) return bin;
      }
    }
  }
  if (ipp_attribute_t* source = Cups().cupsFindDestDefault(CUPS_HTTP_DEFAULT, q.Dest, q.Info, "media-source")) {
    const char* value = Cups().ippGetString(source, 0, nullptr);
    if (const TCupsBin* bin = value != nullptr ? FindBinByName(q, value) : nullptr) return bin;
  }
  return q.Bins.empty() ? nullptr : &q.Bins.front();
}

void ReadDefaults(TCupsQueue& q) {
  TDevMode& dm = q.Defaults;
  dm.dmSpecVersion = 0x0401;
  dm.dmSize = sizeof(TDevMode);
  const String name = q.Name.substr(0, 31);
  std::copy(name.begin(), name.end(), dm.dmDeviceName);
  dm.dmFields =
      DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION;
  const TCupsPaper* paper = DefaultPaper(q);
  dm.dmPaperSize = paper != nullptr ? paper->Number : DMPAPER_LETTER;
  const std::string orientation = DefaultValue(q, "orientation-requested");
  const bool landscape = orientation == "4" || orientation == "landscape" ||
                         Cups().cupsGetOption("landscape", q.Dest->num_options, q.Dest->options) != nullptr;
  dm.dmOrientation = landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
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
    dm.dmDefaultSource = DefaultBin(q)->Number;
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
  int JobId = 0;  // the scheduler's, once the document went with the job
  String OutputFile;
  String DocName;
  bool DocumentSent = false;
  std::vector<TJobOption> Options;  // the application's, beyond the record
  TDocumentLayout Layout;
  bool HaveLayout = false;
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
  if (const char* uri = Cups().cupsGetOption("printer-uri-supported", queue->Dest->num_options, queue->Dest->options)) {
    queue->Uri = uri;
    const std::size_t host = queue->Uri.find("://");
    const std::size_t path = host == std::string::npos ? std::string::npos : queue->Uri.find('/', host + 3);
    queue->Resource = path == std::string::npos ? "/printers/" + base : queue->Uri.substr(path);
  } else {
    queue->Uri = "ipp://localhost/printers/" + base;
    queue->Resource = "/printers/" + base;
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

// As lp chooses: a printer named by CUPS_PRINTER, LPDEST or PRINTER (lp
// passes over PRINTER=lp), else the default saved with lpoptions -d, else the
// server's. A variable or setting that names no printer of the server is an
// error, never a quiet choice of another printer.
String TCupsPrintingServices::GetDefaultPrinterProfile() {
  FDefaultError.clear();
  const auto profile = [](const cups_dest_t& dest) {
    std::string text = dest.name;
    if (dest.instance != nullptr) text += '/' + std::string(dest.instance);
    return Utf8ToString(text) + u",CUPS,";
  };
  for (const char* variable : {"CUPS_PRINTER", "LPDEST", "PRINTER"}) {
    const char* chosen = std::getenv(variable);
    if (chosen == nullptr || *chosen == '\0' ||
        (std::strcmp(variable, "PRINTER") == 0 && std::strcmp(chosen, "lp") == 0))
      continue;
    const std::string text = chosen;
    const std::size_t slash = text.find('/');
    const std::string instance = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    cups_dest_t* dest = Cups().cupsGetNamedDest(CUPS_HTTP_DEFAULT, text.substr(0, slash).c_str(),
                                                instance.empty() ? nullptr : instance.c_str());
    if (dest == nullptr) {
      FDefaultError = Text(variable) + u" names the printer \"" + Utf8ToString(text) +
                      u"\", which the CUPS server at " + Text(Cups().cupsServer()) + u" does not have";
      return String();
    }
    const String result = profile(*dest);
    Cups().cupsFreeDests(1, dest);
    return result;
  }
  cups_dest_t* dest = Cups().cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (dest == nullptr) {
    FDefaultError = u"no default printer is set on the CUPS server at " + Text(Cups().cupsServer()) +
                    u" nor with lpoptions -d (" + Text(Cups().cupsLastErrorString()) + u")";
    return String();
  }
  const String result = profile(*dest);
  Cups().cupsFreeDests(1, dest);
  return result;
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
  context->JobId = 0;
  context->HaveLayout = false;
  if (!output.empty()) {
    context->Job = TContext::jbFile;
    context->OutputFile = output;
    return 1;
  }
  // The scheduler's job is made only with its document (SendDocument): one
  // refused now costs no rendering, and no job ever waits for a document.
  if (!Accepting(*context->Queue)) return 0;
  context->Job = TContext::jbPrinter;
  return 1;
}

namespace {

// Whether the CUPS server still takes connections: libcups reports a server
// that went away as the request's own failure ("not found", "invalid
// argument").
bool ServerAnswers() {
  http_t* http = Cups().httpConnect2(Cups().cupsServer(), Cups().ippPort(), nullptr, AF_UNSPEC, Cups().cupsEncryption(),
                                     1, 5000, nullptr);
  if (http == nullptr) return false;
  Cups().httpClose(http);
  return true;
}

}  // namespace

bool TCupsPrintingServices::Accepting(const TCupsQueue& q) {
  const std::string base = StringToUtf8(q.Name.substr(0, q.Name.find(u'/')));
  cups_dest_t* dest = Cups().cupsGetNamedDest(CUPS_HTTP_DEFAULT, base.c_str(), nullptr);
  if (dest == nullptr) {
    return Fail(!ServerAnswers()
                    ? ServerGone(u"the job was not started")
                    : u"The printer \"" + q.Name + u"\" refused the job: " + Text(Cups().cupsLastErrorString()));
  }
  const char* accepting = Cups().cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  const bool ok = accepting == nullptr || std::strcmp(accepting, "false") != 0;
  Cups().cupsFreeDests(1, dest);
  return ok || Fail(u"The printer \"" + q.Name + u"\" refused the job: it is not accepting jobs");
}

String TCupsPrintingServices::ServerGone(const String& what) {
  return u"The CUPS server at " + Text(Cups().cupsServer()) + u" does not answer (it stopped, or is not running): " +
         what;
}

namespace {

// The job's options, last one of a name winning: what the user saved for the
// queue and the queue's own job defaults (both as lp sends them), the
// settings the record changes from the queue's defaults, the paper and
// orientation of the document, then the application's own options.
class TJobOptions {
 public:
  TJobOptions() = default;
  TJobOptions(const TJobOptions&) = delete;
  TJobOptions& operator=(const TJobOptions&) = delete;
  ~TJobOptions() { Cups().cupsFreeOptions(FCount, FOptions); }
  void Set(const char* name, const std::string& value) {
    FCount = Cups().cupsAddOption(name, value.c_str(), FCount, &FOptions);
  }
  void Remove(const char* name) { FCount = Cups().cupsRemoveOption(name, FCount, &FOptions); }
  const char* Get(const char* name) const { return Cups().cupsGetOption(name, FCount, FOptions); }
  int Count() const { return FCount; }
  cups_option_t* Options() const { return FOptions; }

 private:
  int FCount = 0;
  cups_option_t* FOptions = nullptr;
};

// The paper a document's pages need, as the queue names it: one of its
// papers, or a custom size within its range; empty when it has neither.
std::string MediaForSize(const TCupsQueue& q, int width, int length) {
  if (const TCupsPaper* paper = FindPaperBySize(q, width, length)) return paper->Media;
  if (q.MinExtent < 0 || q.MaxExtent < 0) return std::string();
  const int tenthsWide = TenthsOfMm(width);
  const int tenthsLong = TenthsOfMm(length);
  if (tenthsWide < (q.MinExtent & 0xFFFF) || tenthsWide > (q.MaxExtent & 0xFFFF) || tenthsLong < (q.MinExtent >> 16) ||
      tenthsLong > (q.MaxExtent >> 16))
    return std::string();
  char name[128];
  Cups().pwgFormatSizeName(name, sizeof name, "custom", nullptr, width, length, nullptr);
  return name;
}

void BuildJobOptions(const TCupsQueue& q, const TDevMode& dm, const std::vector<TJobOption>& own,
                     const TDocumentLayout* layout, TJobOptions& options) {
  for (int i = 0; i < q.Dest->num_options; ++i) options.Set(q.Dest->options[i].name, q.Dest->options[i].value);
  const TDevMode& queue = q.Defaults;
  if ((dm.dmFields & DM_COPIES) != 0 && dm.dmCopies != queue.dmCopies && dm.dmCopies > 0)
    options.Set("copies", std::to_string(dm.dmCopies));
  if ((dm.dmFields & DM_COLLATE) != 0 && q.Collate && dm.dmCollate != queue.dmCollate) {
    options.Set("multiple-document-handling", dm.dmCollate == DMCOLLATE_TRUE ? "separate-documents-collated-copies"
                                                                             : "separate-documents-uncollated-copies");
  }
  if ((dm.dmFields & DM_DUPLEX) != 0 && q.Duplex && dm.dmDuplex != queue.dmDuplex) {
    options.Set("sides", dm.dmDuplex == DMDUP_VERTICAL     ? "two-sided-long-edge"
                         : dm.dmDuplex == DMDUP_HORIZONTAL ? "two-sided-short-edge"
                                                           : "one-sided");
  }
  if ((dm.dmFields & DM_DEFAULTSOURCE) != 0 && dm.dmDefaultSource != queue.dmDefaultSource) {
    if (const TCupsBin* bin = q.FindBin(dm.dmDefaultSource)) {
      options.Remove("InputSlot");
      options.Set("media-source", bin->Keyword);
    }
  }
  // The job describes its document: the paper of its pages and, for pages
  // wider than high, landscape, as a print dialog says it. Pages of several
  // sizes keep the queue's or the user's paper: the scheduler then fits each
  // page as it comes.
  std::string media;
  bool landscape = false;
  if (layout != nullptr) {
    if (layout->Uniform && layout->Size.X > 0 && layout->Size.Y > 0) {
      landscape = layout->Size.X > layout->Size.Y;
      media =
          MediaForSize(q, std::min(layout->Size.X, layout->Size.Y) * 10, std::max(layout->Size.X, layout->Size.Y) * 10);
      options.Remove("landscape");
      options.Remove("orientation-requested");
    }
  } else {
    media = SheetFor(q, dm).Media;
    landscape = (dm.dmFields & DM_ORIENTATION) != 0 && dm.dmOrientation == DMORIENT_LANDSCAPE;
  }
  if (!media.empty()) {
    options.Remove("PageSize");
    options.Remove("PageRegion");
    options.Set("media", media);
  }
  if (landscape && q.Landscape) options.Set("orientation-requested", "4");
  for (const TJobOption& option : own) {
    const std::string name = StringToUtf8(option.Name);
    std::string value = StringToUtf8(option.Value);
    if (name == "media") {
      if (const TCupsPaper* paper = FindPaperByName(q, value)) value = paper->Media;
    } else if (name == "media-source") {
      if (const TCupsBin* bin = FindBinByName(q, value)) value = bin->Keyword;
    }
    options.Set(name.c_str(), value);
  }
}

}  // namespace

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
  TJobOptions options;
  BuildJobOptions(q, context->Settings, context->Options, context->HaveLayout ? &context->Layout : nullptr, options);
  // Encoded with the options: libcups adds "application/octet-stream" when
  // they name no format.
  options.Set("document-format", format);
  // One Print-Job request carries the job and its document: the scheduler
  // makes the job only once the whole document has arrived, so a program
  // stopped or killed while sending, or a scheduler that goes away, leaves
  // no job behind.
  const std::string title = StringToUtf8(context->DocName.empty() ? String(u"Untitled") : context->DocName);
  ipp_t* request = Cups().ippNewRequest(IPP_OP_PRINT_JOB);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, q.Uri.c_str());
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, Cups().cupsUser());
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  Cups().cupsEncodeOptions2(request, options.Count(), options.Options(), IPP_TAG_OPERATION);
  Cups().cupsEncodeOptions2(request, options.Count(), options.Options(), IPP_TAG_JOB);
  // The length is that of the request and the document together.
  http_status_t status =
      Cups().cupsSendRequest(CUPS_HTTP_DEFAULT, request, q.Resource.c_str(), Cups().ippLength(request) + size);
  for (std::size_t done = 0; status == HTTP_STATUS_CONTINUE && done < size;) {
    const std::size_t block = std::min(kWriteBlock, size - done);
    status = Cups().cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(data + done), block);
    done += block;
  }
  ipp_t* response =
      status == HTTP_STATUS_CONTINUE ? Cups().cupsGetResponse(CUPS_HTTP_DEFAULT, q.Resource.c_str()) : nullptr;
  Cups().ippDelete(request);
  ipp_attribute_t* id = response != nullptr ? Cups().ippFindAttribute(response, "job-id", IPP_TAG_INTEGER) : nullptr;
  const int jobId = id != nullptr ? Cups().ippGetInteger(id, 0) : 0;
  Cups().ippDelete(response);
  const ipp_status_t result = Cups().cupsLastError();
  if ((response == nullptr || result == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) && !ServerAnswers())
    return Fail(ServerGone(u"the job for the printer \"" + q.Name + u"\" was not sent, and none is left there"));
  if (response == nullptr && result <= IPP_STATUS_OK_EVENTS_COMPLETE)
    return Fail(u"The printer \"" + q.Name + u"\" did not answer the job: " + Text(Cups().cupsLastErrorString()));
  if (result > IPP_STATUS_OK_EVENTS_COMPLETE || jobId <= 0)
    return Fail(u"The printer \"" + q.Name + u"\" refused the job: " + Text(Cups().cupsLastErrorString()));
  context->JobId = jobId;
  context->DocumentSent = true;
  return true;
}

bool TCupsPrintingServices::EndDoc(HDC dc) {
  auto* context = dynamic_cast<TContext*>(dc);
  if (context == nullptr || context->Job == TContext::jbNone) return Fail(u"No print job is open on this context");
  const bool sent = context->DocumentSent;
  context->Job = TContext::jbNone;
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

// Before its document the job exists only here; after it, the scheduler's
// job is cancelled.
bool TCupsPrintingServices::AbortDoc(HDC dc) {
  auto* context = dynamic_cast<TContext*>(dc);
  if (context == nullptr || context->Job == TContext::jbNone) return Fail(u"No print job is open on this context");
  bool ok = true;
  // A job the queue has printed already cannot be cancelled, and need not be.
  if (context->Job == TContext::jbPrinter && context->JobId > 0 &&
      Cups().cupsCancelDestJob(CUPS_HTTP_DEFAULT, context->Queue->Dest, context->JobId) >
          IPP_STATUS_OK_EVENTS_COMPLETE &&
      Cups().cupsLastError() != IPP_STATUS_ERROR_NOT_POSSIBLE) {
    ok = Fail(u"The job could not be cancelled: " + Text(Cups().cupsLastErrorString()));
  }
  context->Job = TContext::jbNone;
  return ok;
}

bool TCupsPrintingServices::CheckJobOption(const String& deviceName, const TJobOption& option) {
  const std::shared_ptr<TCupsQueue> queue = Queue(deviceName);
  if (!queue) return false;
  const TCupsQueue& q = *queue;
  const std::string name = StringToUtf8(option.Name);
  const std::string value = StringToUtf8(option.Value);
  const String printer = u"The printer \"" + q.Name + u"\"";
  if (name.empty()) return Fail(u"A job option needs a name: \"=" + option.Value + u"\"");
  auto names = [](const auto& items) {
    String list;
    for (const auto& item : items) list += (list.empty() ? u"" : u", ") + item.Name;
    return list.empty() ? String(u"none") : list;
  };
  if (name == "media") {
    for (const std::string& item : SplitList(value)) {
      const pwg_media_t* pwg = Cups().pwgMediaForPWG(item.c_str());
      const bool custom = pwg != nullptr && !MediaForSize(q, pwg->width, pwg->length).empty();
      if (FindPaperByName(q, item) == nullptr && FindBinByName(q, item) == nullptr && !custom)
        return Fail(printer + u" has no paper \"" + Utf8ToString(item) + u"\" (it has " + names(q.Papers) + u")");
    }
    return true;
  }
  if (name == "media-source") {
    if (FindBinByName(q, value) == nullptr)
      return Fail(printer + u" has no paper source \"" + option.Value + u"\" (it has " + names(q.Bins) + u")");
    return true;
  }
  // job-priority-supported is the highest priority, not a list.
  if (name == "job-priority") {
    ipp_attribute_t* highest = Cups().cupsFindDestSupported(CUPS_HTTP_DEFAULT, q.Dest, q.Info, name.c_str());
    const int top = highest != nullptr ? Cups().ippGetInteger(highest, 0) : 100;
    char* end = nullptr;
    const long priority = std::strtol(value.c_str(), &end, 10);
    if (*end == '\0' && !value.empty() && priority >= 1 && priority <= top) return true;
    return Fail(printer + u" does not support job-priority=" + option.Value + u" (it supports 1-" +
                Utf8ToString(std::to_string(top)) + u")");
  }
  // What the queue lists as supported is checked; other options (a PPD's
  // own, or ones only a filter reads) go to the scheduler as lp sends them.
  ipp_attribute_t* supported = Cups().cupsFindDestSupported(CUPS_HTTP_DEFAULT, q.Dest, q.Info, name.c_str());
  if (supported == nullptr ||
      Cups().cupsCheckDestSupported(CUPS_HTTP_DEFAULT, q.Dest, q.Info, name.c_str(), value.c_str()) != 0)
    return true;
  char list[1024] = "";
  Cups().ippAttributeString(supported, list, sizeof list);
  return Fail(printer + u" does not support " + option.Name + u"=" + option.Value + u" (it supports " + Text(list) +
              u")");
}

bool TCupsPrintingServices::SetJobOptions(HDC dc, const std::vector<TJobOption>& options) {
  auto* context = dynamic_cast<TContext*>(dc);
  if (context == nullptr) return false;
  context->Options = options;
  return true;
}

bool TCupsPrintingServices::DescribeDocument(HDC dc, const TDocumentLayout& layout) {
  auto* context = dynamic_cast<TContext*>(dc);
  if (context == nullptr) return false;
  context->Layout = layout;
  context->HaveLayout = true;
  return true;
}

int TCupsPrintingServices::JobId(HDC dc) {
  const auto* context = dynamic_cast<const TContext*>(dc);
  return context != nullptr ? context->JobId : 0;
}

String TCupsPrintingServices::PrinterState(const String& deviceName) {
  const std::shared_ptr<TCupsQueue> queue = Queue(deviceName);
  if (!queue) return String();
  const cups_dest_t& dest = *queue->Dest;
  const char* state = Cups().cupsGetOption("printer-state", dest.num_options, dest.options);
  const char* accepting = Cups().cupsGetOption("printer-is-accepting-jobs", dest.num_options, dest.options);
  const int value = state != nullptr ? std::atoi(state) : IPP_PSTATE_IDLE;
  String text = value == IPP_PSTATE_STOPPED ? u"stopped" : value == IPP_PSTATE_PROCESSING ? u"printing" : u"idle";
  if (accepting != nullptr && std::strcmp(accepting, "false") == 0) text += u", rejecting jobs";
  return text;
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

std::shared_ptr<TPrintingServices> TryCreateCupsPrintingServices(std::string* whyNot) {
  const auto fail = [&](std::string why) {
    if (whyNot != nullptr) *whyNot = std::move(why);
    return nullptr;
  };
  if (!kdcups::CupsMayAnswer()) {
    return fail(
        "no CUPS server is set up here: CUPS_SERVER is not set, there is no client.conf, and no scheduler "
        "listens at /run/cups/cups.sock or on localhost port 631");
  }
  std::string error;
  if (kdcups::CupsLibrary(&error) == nullptr) return fail(error);
  cups_dest_t* dests = nullptr;
  const int count = Cups().cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  Cups().cupsFreeDests(count, dests);
  const std::string server = Cups().cupsServer();
  if (count <= 0 && !ServerAnswers()) {
    // libcups reports a missing socket as a bad file descriptor.
    const bool noSocket = !server.empty() && server[0] == '/' && !PathExists(server);
    return fail("no CUPS server answers at " + server + " (" +
                (noSocket ? std::string("there is no such socket") : std::string(Cups().cupsLastErrorString())) + ")");
  }
  if (count <= 0) return fail("the CUPS server at " + server + " has no printers");
  return std::make_shared<TCupsPrintingServices>();
}
