/*
 * Checks that the default printing services report no printers and refuse every request.
 * SetPrintingServices swaps in a replacement and returns the one it replaced, and passing nullptr
 * puts back a TNoPrintingServices default. Device-mode blocks are never smaller than TDevMode,
 * start zero-filled and suitably aligned, and are cloned byte for byte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "FakeSpooler.h"
#include "Printers.h"

namespace {

TEST(Printers, DefaultServicesHaveNoPrinters) {
  const auto services = PrintingServices();
  ASSERT_NE(services, nullptr);
  std::vector<TPrinterInfo> printers;
  EXPECT_FALSE(services->EnumPrinters(true, 4, printers));
  EXPECT_TRUE(printers.empty());
  EXPECT_EQ(services->GetDefaultPrinterProfile(), u"");
  EXPECT_EQ(services->OpenPrinter(u"Any"), HPRINTER::hpNone);
  EXPECT_EQ(services->CreateIC(u"", u"Any", u"", nullptr), nullptr);
  EXPECT_EQ(services->CreateDC(u"", u"Any", u"", nullptr), nullptr);
  TPrintDlg dialog;
  EXPECT_FALSE(services->PrintDlg(dialog));
  TSystemPrinter system;
  EXPECT_FALSE(services->GetSystemPrinter(system));
}

TEST(Printers, ServicesAreReplaceableAndNullRestoresTheDefault) {
  const auto original = PrintingServices();
  auto fake = std::make_shared<TFakeSpooler>();
  // The returned previous services let the test put the original back at the end, so later tests
  // in the same process see the default they expect.
  EXPECT_EQ(SetPrintingServices(fake), original);
  EXPECT_EQ(PrintingServices(), fake);
  EXPECT_EQ(SetPrintingServices(nullptr), fake);
  EXPECT_NE(PrintingServices(), nullptr);
  EXPECT_NE(PrintingServices(), fake);
  EXPECT_NE(dynamic_cast<TNoPrintingServices*>(PrintingServices().get()), nullptr);
  SetPrintingServices(original);
}

TEST(Printers, DevModeBlocksAreZeroedAlignedAndCopiedWhole) {
  const TDevModeBlock small(10);  // never smaller than the public part
  EXPECT_EQ(small.Size(), sizeof(TDevMode));

  // The 37 bytes past TDevMode are the private tail. Writing its last byte, at Size() - 1, shows
  // that Clone copies the whole block and not just the public fields.
  TDevModeBlock block(sizeof(TDevMode) + 37);
  EXPECT_EQ(block.Size(), sizeof(TDevMode) + 37);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Get()) % alignof(TDevMode), 0u);
  for (std::size_t i = 0; i < block.Size(); ++i) ASSERT_EQ(block.Bytes()[i], 0) << i;
  block.Get()->dmCopies = 3;
  block.Bytes()[block.Size() - 1] = 0x5A;  // last private byte

  const auto copy = block.Clone();
  EXPECT_EQ(copy->Size(), block.Size());
  EXPECT_EQ(std::memcmp(copy->Bytes(), block.Bytes(), block.Size()), 0);
  // Changing the source after cloning shows that the copy holds its own bytes and does not share
  // them.
  block.Get()->dmCopies = 4;
  EXPECT_EQ(copy->Get()->dmCopies, 3);
}

}  // namespace
