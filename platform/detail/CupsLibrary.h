#pragma once
// libcups, loaded rather than linked, when the printing services are first
// asked for and a CUPS destination can exist at all (CupsMayAnswer): a
// program on a machine without CUPS never maps it, nor the two dozen libraries
// it brings (TLS, Kerberos, D-Bus, DNS-SD), whose loading alone costs a short
// report more than its rendering. The CUPS backend calls libcups through this
// table only; it is still compiled against the CUPS headers, which give the
// types.
#include <cups/cups.h>

#include <memory>
#include <string>

namespace kdcups {

// The libcups functions the CUPS backend calls, bound by name.
struct TCupsLibrary {
  decltype(&::cupsAddOption) cupsAddOption = nullptr;
  decltype(&::cupsCancelDestJob) cupsCancelDestJob = nullptr;
  decltype(&::cupsCheckDestSupported) cupsCheckDestSupported = nullptr;
  decltype(&::cupsCopyDestInfo) cupsCopyDestInfo = nullptr;
  decltype(&::cupsEncodeOptions2) cupsEncodeOptions2 = nullptr;
  decltype(&::cupsEncryption) cupsEncryption = nullptr;
  decltype(&::cupsFindDestDefault) cupsFindDestDefault = nullptr;
  decltype(&::cupsFindDestSupported) cupsFindDestSupported = nullptr;
  decltype(&::cupsFreeDestInfo) cupsFreeDestInfo = nullptr;
  decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
  decltype(&::cupsFreeOptions) cupsFreeOptions = nullptr;
  decltype(&::cupsGetDestMediaByIndex) cupsGetDestMediaByIndex = nullptr;
  decltype(&::cupsGetDestMediaBySize) cupsGetDestMediaBySize = nullptr;
  decltype(&::cupsGetDestMediaCount) cupsGetDestMediaCount = nullptr;
  decltype(&::cupsGetDests2) cupsGetDests2 = nullptr;
  decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
  decltype(&::cupsGetOption) cupsGetOption = nullptr;
  // Declared deprecated with the rest of the PPD interface, yet the only way
  // to a queue's own names for its trays when the scheduler is reached
  // through its socket alone (it serves no localized strings then).
  http_status_t (*cupsGetPPD3)(http_t*, const char*, time_t*, char*, size_t) = nullptr;
  decltype(&::cupsGetResponse) cupsGetResponse = nullptr;
  decltype(&::cupsLastError) cupsLastError = nullptr;
  decltype(&::cupsLastErrorString) cupsLastErrorString = nullptr;
  decltype(&::cupsLocalizeDestMedia) cupsLocalizeDestMedia = nullptr;
  decltype(&::cupsLocalizeDestValue) cupsLocalizeDestValue = nullptr;
  decltype(&::cupsRemoveOption) cupsRemoveOption = nullptr;
  decltype(&::cupsSendRequest) cupsSendRequest = nullptr;
  decltype(&::cupsServer) cupsServer = nullptr;
  decltype(&::cupsUser) cupsUser = nullptr;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
  decltype(&::httpClose) httpClose = nullptr;
  decltype(&::httpConnect2) httpConnect2 = nullptr;
  decltype(&::ippAddString) ippAddString = nullptr;
  decltype(&::ippAttributeString) ippAttributeString = nullptr;
  decltype(&::ippDelete) ippDelete = nullptr;
  decltype(&::ippFindAttribute) ippFindAttribute = nullptr;
  decltype(&::ippGetCollection) ippGetCollection = nullptr;
  decltype(&::ippGetCount) ippGetCount = nullptr;
  decltype(&::ippGetInteger) ippGetInteger = nullptr;
  decltype(&::ippGetRange) ippGetRange = nullptr;
  decltype(&::ippGetResolution) ippGetResolution = nullptr;
  decltype(&::ippGetString) ippGetString = nullptr;
  decltype(&::ippGetValueTag) ippGetValueTag = nullptr;
  decltype(&::ippLength) ippLength = nullptr;
  decltype(&::ippNewRequest) ippNewRequest = nullptr;
  decltype(&::ippPort) ippPort = nullptr;
  decltype(&::pwgFormatSizeName) pwgFormatSizeName = nullptr;
  decltype(&::pwgMediaForLegacy) pwgMediaForLegacy = nullptr;
  decltype(&::pwgMediaForPPD) pwgMediaForPPD = nullptr;
  decltype(&::pwgMediaForPWG) pwgMediaForPWG = nullptr;
};

// The shared object loaded by CupsLibrary().
constexpr const char* CupsSoName = "libcups.so.2";

// Loads `soname` and binds every function of the table. Null when it cannot,
// with `error` set to "CUPS library <soname> not found: <the loader's reason>"
// or "CUPS library <soname> lacks <function>". A loaded library stays loaded
// for the life of the process.
std::unique_ptr<const TCupsLibrary> LoadCupsLibrary(const char* soname, std::string& error);

// libcups.so.2, loaded on the first call from any thread and kept; null when
// it cannot be loaded, with the reason in `error` when that is given.
const TCupsLibrary* CupsLibrary(std::string* error = nullptr);

// Whether a CUPS destination can exist for this process at all: a server
// named by CUPS_SERVER or a client.conf, the local scheduler's socket or
// port, or a DNS-SD daemon that could report network printers. Only then can
// asking libcups for destinations find any, so only then is it loaded.
bool CupsMayAnswer();

}  // namespace kdcups
