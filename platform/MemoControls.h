#pragma once
// What the memo buffer needs of the program's text controls. The report
// engine knows no widget toolkit: a program wraps its memo and rich edit
// controls in these interfaces and hands them to TMemoBuf (Memo, RichEdit).
#include <cstdint>

#include "Classes.h"
#include "SysUtils.h"

// A multi-line plain text control.
class TMemoControl {
 public:
  virtual ~TMemoControl() = default;

  // The whole text, lines joined by CR LF.
  virtual String GetText() const = 0;
  virtual int GetLineCount() const = 0;
  // Line Index (0-based) without its line end; Index must be below GetLineCount().
  virtual String GetLine(int Index) const = 0;
};

// A rich text control.
class TRichEditControl : public TMemoControl {
 public:
  // Writes the content as an RTF document to Stream at its position: 8-bit
  // text, characters beyond ASCII escaped as RTF does.
  virtual void StreamOutRTF(TStream& Stream) const = 0;
};
