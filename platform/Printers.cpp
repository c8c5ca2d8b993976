#include "Printers.h"

#include <algorithm>
#include <cstring>
#include <mutex>

TDevModeBlock::TDevModeBlock(std::size_t size) : FSize(std::max(size, sizeof(TDevMode))) {
  const std::size_t records = (FSize + sizeof(TDevMode) - 1) / sizeof(TDevMode);
  FData.reset(new TDevMode[records]());
}

std::unique_ptr<TDevModeBlock> TDevModeBlock::Clone() const {
  auto copy = std::make_unique<TDevModeBlock>(FSize);
  std::memcpy(copy->Bytes(), Bytes(), FSize);
  return copy;
}

namespace {

std::mutex& ServicesLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<TPrintingServices>& ServicesSlot() {
  static std::shared_ptr<TPrintingServices> services = std::make_shared<TNoPrintingServices>();
  return services;
}

}  // namespace

std::shared_ptr<TPrintingServices> PrintingServices() {
  const std::lock_guard<std::mutex> guard(ServicesLock());
  return ServicesSlot();
}

std::shared_ptr<TPrintingServices> SetPrintingServices(std::shared_ptr<TPrintingServices> services) {
  if (!services) services = std::make_shared<TNoPrintingServices>();
  const std::lock_guard<std::mutex> guard(ServicesLock());
  std::swap(ServicesSlot(), services);
  return services;
}
