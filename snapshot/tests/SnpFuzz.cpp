// Fuzz target of the snapshot converter: the bytes are replayed as an SNP
// stream three ways (the whole report with a trace, a page selection, one
// page). Each run ends in a replay or in one of the errors the converter
// documents; anything else traps.
#include <cstdint>

#include "Graphics.h"
#include "KdConverter.h"
#include "KdDefine.h"
#include "KdRender.h"

namespace {

// Reads part of every raw data block, so that the converter has to find its
// way back to the end of the block.
class TFuzzRender : public TKDRender {
 public:
  void PrintDataStream(TStream& Stream, int BufSize) override {
    std::uint8_t Buffer[3];
    Stream.Read(Buffer, BufSize < 3 ? BufSize : 3);
  }
};

// Damage names where and why; a selection that takes no page says so.
bool Documented(const Exception& E) {
  if (dynamic_cast<const EKDNoPageSelected*>(&E) || dynamic_cast<const EConvertError*>(&E)) return true;
  const bool Damage = dynamic_cast<const EReadError*>(&E) || dynamic_cast<const EKalendo*>(&E);
  return Damage && E.Message().starts_with(u"damaged report file at byte ");
}

template <typename F>
void Expect(F Run) {
  try {
    Run();
  } catch (const Exception& E) {
    if (!Documented(E)) __builtin_trap();
  }
}

}  // namespace

// The system font library keeps its configuration for the life of the
// process; measuring text reaches it, and that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TMemoryStream Stream;
  if (size > 0) Stream.WriteBuffer(data, static_cast<std::int64_t>(size));
  TFuzzRender Render;
  Expect([&] {
    TKDConverter Converter(Stream, Render);
    std::size_t Lines = 0;
    Converter.SetOnTrace([&Lines](std::int64_t, std::uint8_t, std::string_view, std::string_view) { ++Lines; });
    Converter.Generate(0, 0);
  });
  Render.AllowAll();
  Render.SetSelection(u"E,1,3-4");
  Expect([&] { Render.Render(&Stream); });
  Render.SetSelection(u"");
  Expect([&] { Render.RenderPage(2); });
  if (Render.Converter != nullptr || Render.GetRendering()) __builtin_trap();
  return 0;
}
