#pragma once
// A shared library loaded by name when it is first needed rather than linked,
// so that a program that never needs it never maps it, nor what it brings.
// The functions it is used through are bound by name into plain function
// pointers; a library that loaded completely therefore stays loaded for the
// life of the process. One object per load, used by one thread.
#include <memory>
#include <string>
#include <type_traits>

class TSharedLibrary {
 public:
  // Loads `soname` as the dynamic loader finds it, its symbols kept to itself.
  explicit TSharedLibrary(const char* soname);
  TSharedLibrary(const TSharedLibrary&) = delete;
  TSharedLibrary& operator=(const TSharedLibrary&) = delete;
  ~TSharedLibrary() = default;

  // Binds the function `name` to `slot`; null when the library was not
  // loaded or lacks it, which Complete() then reports.
  template <typename F>
  void Bind(const char* name, F& slot) {
    static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>);
    slot = reinterpret_cast<F>(Symbol(name));
  }

  // After the binds: whether the library loaded and every bound function was
  // found. Otherwise the library is released again, the bound pointers must
  // not be used, and Error() says "<what> <soname> not found: <the loader's
  // reason>" or "<what> <soname> lacks <the first function missing>".
  bool Complete(const std::string& what);
  const std::string& Error() const { return FError; }

 private:
  void* Symbol(const char* name);

  std::string FSoName;
  void* FHandle = nullptr;
  std::string FLoadError;  // the loader's reason, when the load failed
  std::string FMissing;    // the first function not found
  std::string FError;
};

// A table of functions bound from one shared library: Table when every one
// was found, otherwise null with Error saying why (as TSharedLibrary::Error).
template <typename TTable>
struct TBoundLibrary {
  std::unique_ptr<const TTable> Table;
  std::string Error;
};

// Loads `soname` and has `bind(library, table)` bind the functions of a new
// TTable; `what` names the library in the error.
template <typename TTable, typename FBind>
TBoundLibrary<TTable> BindLibrary(const char* soname, const std::string& what, FBind&& bind) {
  TSharedLibrary library(soname);
  auto table = std::make_unique<TTable>();
  bind(library, *table);
  TBoundLibrary<TTable> result;
  if (library.Complete(what))
    result.Table = std::move(table);
  else
    result.Error = library.Error();
  return result;
}
