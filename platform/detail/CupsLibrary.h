#pragma once
// libcups, loaded rather than linked, when the printing services are first
// asked for and a CUPS destination can exist at all (CupsMayAnswer): a
// program on a machine without CUPS never maps it, nor the two dozen libraries
// it brings (TLS, Kerberos, D-Bus, DNS-SD), whose loading alone costs a short
// report more than its rendering. The CUPS backend calls libcups through this
// table only; it is still compiled against the CUPS headers, which give the
// types.
#include <cups/cups.h>
#include <cups/ppd.h>

#include <memory>
#include <string>

#include "SharedLibrary.h"

namespace kdcups {

// The libcups functions the CUPS backend calls, bound by name.
#define KD_CUPS_FUNCTIONS(X) \
  X(cupsAddOption) \
  X(cupsCancelDestJob) \
  X(cupsCheckDestSupported) \
  X(cupsCopyDestInfo) \
  X(cupsEncodeOptions2) \
  X(cupsEncryption) \
  X(cupsFindDestDefault) \
  X(cupsFindDestSupported) \
  X(cupsFreeDestInfo) \
  X(cupsFreeDests) \
  X(cupsFreeOptions) \
  X(cupsGetDestMediaByIndex) \
  X(cupsGetDestMediaBySize) \
  X(cupsGetDestMediaCount) \
  X(cupsGetDests2) \
  X(cupsGetNamedDest) \
  X(cupsGetOption) \
  X(cupsGetPPD3) \
  X(cupsGetResponse) \
  X(cupsLastError) \
  X(cupsLastErrorString) \
  X(cupsLocalizeDestMedia) \
  X(cupsLocalizeDestValue) \
  X(cupsRemoveOption) \
  X(cupsSendRequest) \
  X(cupsServer) \
  X(cupsUser) \
  X(cupsWriteRequestData) \
  X(httpClose) \
  X(httpConnect2) \
  X(ippAddString) \
  X(ippAttributeString) \
  X(ippDelete) \
  X(ippFindAttribute) \
  X(ippGetCollection) \
  X(ippGetCount) \
  X(ippGetInteger) \
  X(ippGetRange) \
  X(ippGetResolution) \
  X(ippGetString) \
  X(ippGetValueTag) \
  X(ippLength) \
  X(ippNewRequest) \
  X(ippPort) \
  X(pwgFormatSizeName) \
  X(pwgMediaForLegacy) \
  X(pwgMediaForPPD) \
  X(pwgMediaForPWG)
// cupsGetPPD3 is declared deprecated with the rest of the PPD interface, yet
// it is the only way to a queue's own names for its trays when the scheduler
// is reached through its socket alone (it serves no localized strings then).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
KD_FUNCTION_TABLE(TCupsLibrary, KD_CUPS_FUNCTIONS);
#pragma GCC diagnostic pop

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
