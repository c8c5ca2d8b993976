/*
 * Holds the storage for settings records, the default answers of the optional backend calls, and
 * the single process-wide backend. The backend lives in a static slot behind a mutex; the first
 * call of PrintingServices fills it from the environment and CUPS, and SetPrintingServices swaps
 * it.
 */
#include "Printers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "CupsPrinters.h"

TDevModeBlock::TDevModeBlock(std::size_t size) : FSize(std::max(size, sizeof(TDevMode))) {
  // Rounds up to whole records, e.g. size 300 gives (300 + 219) / 220 = 2 records, 440 zero-filled
  // bytes, while FSize stays 300.
  const std::size_t records = (FSize + sizeof(TDevMode) - 1) / sizeof(TDevMode);
  FData.reset(new TDevMode[records]());
}

std::unique_ptr<TDevModeBlock> TDevModeBlock::Clone() const {
  auto copy = std::make_unique<TDevModeBlock>(FSize);
  // Only FSize bytes are copied; any tail of the last record stays zero in the copy.
  std::memcpy(copy->Bytes(), Bytes(), FSize);
  return copy;
}

// Default answers for a spooler that takes no documents or job options and reports no job or
// state.
bool TPrintingServices::SendDocument(HDC, const char*, const std::uint8_t*, std::size_t) { return false; }
bool TPrintingServices::CheckJobOption(const String&, const TJobOption&) { return false; }
bool TPrintingServices::SetJobOptions(HDC, const std::vector<TJobOption>&) { return false; }
bool TPrintingServices::DescribeDocument(HDC, const TDocumentLayout&) { return false; }
int TPrintingServices::JobId(HDC) { return 0; }
String TPrintingServices::PrinterState(const String&) { return String(); }

namespace {

std::mutex& ServicesLock() {
  static std::mutex lock;
  return lock;
}

// The printer-less backend that says why CUPS could not be used.
class TUnavailablePrintingServices : public TNoPrintingServices {
 public:
  explicit TUnavailablePrintingServices(String reason) : FReason(std::move(reason)) {}
  String LastErrorText() override { return FReason; }

 private:
  String FReason;
};

// Chosen on first demand: a CUPS server that comes up later is not seen
// until the application installs the backend itself.
std::shared_ptr<TPrintingServices> SystemServices() {
  const char* choice = std::getenv("KD_PRINTING");
  // Unset or any value other than exactly "none" tries CUPS.
  if (choice == nullptr || std::string_view(choice) != "none") {
    std::string reason;
    if (auto cups = TryCreateCupsPrintingServices(&reason)) return cups;
    return std::make_shared<TUnavailablePrintingServices>(Utf8ToString(reason));
  }
  return std::make_shared<TNoPrintingServices>();
}

// Null until the backend is first asked for or installed.
std::shared_ptr<TPrintingServices>& ServicesSlot() {
  static std::shared_ptr<TPrintingServices> services;
  return services;
}

}  // namespace

std::shared_ptr<TPrintingServices> PrintingServices() {
  const std::lock_guard<std::mutex> guard(ServicesLock());
  // Choosing under the lock makes concurrent first callers share one backend.
  if (!ServicesSlot()) ServicesSlot() = SystemServices();
  return ServicesSlot();
}

std::shared_ptr<TPrintingServices> SetPrintingServices(std::shared_ptr<TPrintingServices> services) {
  if (!services) services = std::make_shared<TNoPrintingServices>();
  const std::lock_guard<std::mutex> guard(ServicesLock());
  std::swap(ServicesSlot(), services);
  // The slot is still null when no backend was asked for yet, so a fresh printer-less one is
  // returned instead of null.
  return services ? services : std::make_shared<TNoPrintingServices>();
}
