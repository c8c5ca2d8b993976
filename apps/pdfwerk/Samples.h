#pragma once
// The five sample documents of Pdfwerk and the road from a snapshot writer to
// a PDF file. Engine only: the window and the command-line tool both draw
// through these functions, handing in their memo controls and picture.
//
// All positions are inches from the page's top-left corner (the writers use
// UnitsFactor 1).
#include <array>

#include "Graphics.h"
#include "KdBase.h"
#include "MemoControls.h"
#include "SysUtils.h"

class TZvRenderPDF;
class TZvSNPWriter;

// What the samples print besides their fixed texts. Non-owning; the pointers
// must stay valid while a sample runs.
struct TSampleSources {
  const TMemoControl* Memo1 = nullptr;  // five editable lines (samples 2 and 5)
  const TMemoControl* Memo2 = nullptr;  // the long text (sample 3)
  TBitmap* Image1 = nullptr;            // the picture (samples 4 and 5)
};

// The OnPrint handlers' drawings; Canvas is the executing writer.
void PrintHelloWorld(TBaseReport& Canvas);                                           // Sample1.pdf
void PrintMemoToPdf(TBaseReport& Canvas, const TMemoControl& Memo);                  // Sample2.pdf
void PrintMultiplePages(TBaseReport& Canvas, const TMemoControl& Memo);              // Sample3.pdf
void PrintBitmapToPdf(TBaseReport& Canvas, TBitmap& Bitmap);                         // Sample4.pdf
void PrintAllToPdf(TBaseReport& Canvas, const TMemoControl& Memo, TBitmap& Bitmap);  // Sample.pdf

// One sample: its writer's component name and title, its output file and its
// drawing.
struct TSampleDef {
  const char16_t* WriterName;
  const char16_t* Title;
  const char16_t* FileName;
  void (*Print)(TBaseReport& Canvas, const TSampleSources& Sources);
};

// In the order of the writers' numbers: kSamples[0] is ZvSNPWriter1.
extern const std::array<TSampleDef, 5> kSamples;

// The settings every sample writer has: title, status text "Printing page %p",
// inches, portrait, 100 % scale and the caller's stream (smUser).
void SetUpSampleWriter(TZvSNPWriter& Writer, const String& Title);
// Document information of every sample file.
void SetUpSampleRenderer(TZvRenderPDF& Renderer);

// Executes Writer into a memory stream of its own and renders the stream to
// FileName (relative names: to the current directory), replacing an earlier
// file of that name. The stream lives for this call only: Writer forgets it
// on every way out, so a failed run leaves nothing behind for the next one.
// Errors of the report, the rendering and the file propagate.
void WriteSample(TZvSNPWriter& Writer, TZvRenderPDF& Renderer, const String& FileName);
