/*
 * Opens the library with dlopen at construction and keeps the loader's reason if that fails.
 * Symbol records only the first name dlsym cannot resolve. Complete turns either failure into the
 * error text, and for a missing function it also closes the handle.
 */
#include "SharedLibrary.h"

#include <dlfcn.h>

TSharedLibrary::TSharedLibrary(const char* soname) : FSoName(soname) {
  FHandle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (FHandle == nullptr) {
    const char* why = dlerror();
    FLoadError = why != nullptr ? why : "no reason given";
  }
}

void* TSharedLibrary::Symbol(const char* name) {
  if (FHandle == nullptr) return nullptr;
  void* symbol = dlsym(FHandle, name);
  // Only the first miss is kept, so the error names one function even when several are absent.
  if (symbol == nullptr && FMissing.empty()) FMissing = name;
  return symbol;
}

bool TSharedLibrary::Complete(const std::string& what) {
  if (FHandle == nullptr) {
    FError = what + " " + FSoName + " not found: " + FLoadError;
    return false;
  }
  if (!FMissing.empty()) {
    FError = what + " " + FSoName + " lacks " + FMissing;
    dlclose(FHandle);
    FHandle = nullptr;
    return false;
  }
  return true;
}

void RaiseLibraryMissing(const std::string& error, const std::string& purpose) {
  throw ELibraryMissing(Utf8ToString(error + "; needed to " + purpose));
}
