// Libraries loaded by name when first needed: what a caller gets when the
// library is there, missing, or lacks a function it binds.
#include "SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// This is the table BindLibrary fills through Bind calls. `missing` is only bound in the case that
// names a function libc does not export.
struct TStringFunctions {
  decltype(&::strlen) strlen = nullptr;
  decltype(&::strlen) missing = nullptr;
};

TEST(SharedLibrary, BindsATableOrSaysWhichLibraryOrFunctionIsMissing) {
  const auto Found = BindLibrary<TStringFunctions>(
      "libc.so.6", "C library", [](TSharedLibrary& L, TStringFunctions& T) { L.Bind("strlen", T.strlen); });
  ASSERT_NE(Found.Table, nullptr) << Found.Error;
  EXPECT_EQ(Found.Table->strlen("four"), 4u);
  EXPECT_TRUE(Found.Error.empty());

  // One failing Bind fails the whole result. Table is null even though strlen bound, and Error
  // names the label, the file and the absent function.
  const auto Lacking =
      BindLibrary<TStringFunctions>("libc.so.6", "C library", [](TSharedLibrary& L, TStringFunctions& T) {
        L.Bind("strlen", T.strlen);
        L.Bind("kd_no_such_function", T.missing);
      });
  EXPECT_EQ(Lacking.Table, nullptr);
  EXPECT_EQ(Lacking.Error, "C library libc.so.6 lacks kd_no_such_function");

  const auto Missing = BindLibrary<TStringFunctions>(
      "libkd-no-such.so.0", "Codec", [](TSharedLibrary& L, TStringFunctions& T) { L.Bind("strlen", T.strlen); });
  EXPECT_EQ(Missing.Table, nullptr);
  // rfind at position 0 checks only the prefix, because the reason after "not found: " comes from
  // the system loader and varies.
  EXPECT_EQ(Missing.Error.rfind("Codec libkd-no-such.so.0 not found: ", 0), 0u) << Missing.Error;
}

}  // namespace
