#pragma once
// The symbol of a barcode as the canvas draws it: rectangles and texts in
// module units, y downwards from the top-left corner of the quiet zone.
#include <vector>

#include "KdBarcode.h"

namespace kdbarcode {

// A dark area: a run of modules in a row, or a bar.
struct TModuleRect {
  double X = 0.0, Y = 0.0, Width = 0.0, Height = 0.0;
};

enum TTextAlign : std::uint8_t { taCenter, taLeft, taRight };

// A piece of human-readable text: X is where it is aligned, its top is the
// symbol's TextTop.
struct TSymbolText {
  String Text;
  double X = 0.0;
  TTextAlign Align = taCenter;
};

struct TSymbol {
  double Width = 0.0;   // modules, quiet zones included
  double Height = 0.0;  // modules, without the text
  double TextTop = 0.0;
  std::vector<TModuleRect> Rects;
  std::vector<TSymbolText> Texts;
};

// The module size Options asks for, or the kind's usual one; inches. Raises
// EKalendo for a size out of range.
double ModuleInches(TBarcodeKind Kind, const TBarcodeOptions& Options);

// Encodes Data; Module is the module size the symbol is drawn with (inches),
// from which a linear code's bar height in modules follows. Raises EKalendo
// "Cannot print <kind>: <reason>" when the kind cannot hold the data, or
// when libzint cannot be loaded. RawBytes puts the UTF-8 of a 2-D code's
// data in without an ECI: payment codes name their character set themselves
// and their readers expect none.
TSymbol EncodeBarcode(TBarcodeKind Kind, const String& Data, const TBarcodeOptions& Options, double Module,
                      bool RawBytes = false);

}  // namespace kdbarcode
