#pragma once
// A shared library loaded by name when it is first needed rather than linked,
// so that a program that never needs it never maps it, nor what it brings.
// The functions it is used through are bound by name into plain function
// pointers; a library that loaded completely therefore stays loaded for the
// life of the process. One object per load, used by one thread.
#include <memory>
#include <string>
#include <type_traits>

#include "SysUtils.h"

// A library the engine needs could not be loaded, or lacks a function: the
// message names the library, the loader's reason and what needed it.
class ELibraryMissing : public Exception {
 public:
  using Exception::Exception;
};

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
// TTable; `what` names the library in the error. Tables declared with
// KD_FUNCTION_TABLE are loaded with LoadFunctionTable instead.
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

// A table of the functions used from one library, declared once from a list
// of their names:
//
//   #define KD_FOO_FUNCTIONS(X) X(foo_open) X(foo_close)
//   KD_FUNCTION_TABLE(TFooLibrary, KD_FOO_FUNCTIONS);
//
// gives a member `decltype(&::foo_open) foo_open` per name, BindFrom(),
// which binds each by its own name from a loaded library, and LinkAll(), which
// points each at the function linked into the program. A name that the
// library's header does not declare fails the build, not the first call.
#define KD_FUNCTION_SLOT(name) decltype(&::name) name = nullptr;
#define KD_FUNCTION_BIND(name) library.Bind(#name, name);
#define KD_FUNCTION_LINK(name) name = &::name;
#define KD_FUNCTION_TABLE(Type, LIST)                                 \
  struct Type {                                                       \
    LIST(KD_FUNCTION_SLOT)                                            \
    void BindFrom(TSharedLibrary& library) { LIST(KD_FUNCTION_BIND) } \
    void LinkAll() { LIST(KD_FUNCTION_LINK) }                         \
  }

// The table of `soname`, loaded now: bound from the library loaded by name, or,
// in a build with KD_LINK_LIBRARIES_DIRECTLY (every library linked to the
// program), pointing at the linked functions and never failing. `what` names
// the library in the error ("<what> <soname> not found: <reason>").
template <typename TTable>
TBoundLibrary<TTable> LoadFunctionTable(const char* soname, const std::string& what) {
#ifdef KD_LINK_LIBRARIES_DIRECTLY
  static_cast<void>(soname);
  static_cast<void>(what);
  auto table = std::make_unique<TTable>();
  table->LinkAll();
  return {std::move(table), {}};
#else
  return BindLibrary<TTable>(soname, what, [](TSharedLibrary& library, TTable& table) { table.BindFrom(library); });
#endif
}

// Raises ELibraryMissing for a table that did not load: its error, then
// "; needed to <purpose>".
[[noreturn]] void RaiseLibraryMissing(const std::string& error, const std::string& purpose);
