// Images: a bitmap made in code, drawn stretched into a rectangle and at the
// picture's own proportions. The PDF holds each as a JPEG image.
#include <cstdio>

#include "GuideOutput.h"
#include "KdFiler.h"
#include "KdRenderPDF.h"

namespace {

// A 200 x 120 colour gradient with a dark frame.
void PaintGradient(TBitmap& Bitmap) {
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(200, 120);
  for (int Y = 0; Y < Bitmap.GetHeight(); ++Y)
    for (int X = 0; X < Bitmap.GetWidth(); ++X) {
      const bool Frame = X < 4 || Y < 4 || X >= Bitmap.GetWidth() - 4 || Y >= Bitmap.GetHeight() - 4;
      Bitmap.SetPixel(X, Y, Frame ? RGB(40, 40, 80) : RGB(X * 255 / 200, Y * 255 / 120, 160));
    }
}

}  // namespace

int main(int argc, char** argv) {
  const TGuideOutput Output(argc, argv, "images.pdf");
  try {
    TBitmap Picture;
    PaintGradient(Picture);

    TMemoryStream Snapshot;
    TZvSNPWriter Report;
    Report.SetStreamMode(smUser);
    Report.SetStream(&Snapshot);
    Report.SetOnPrint([&](TObject*) {
      Report.SetFont(u"Arial", 11);
      // Stretched into a rectangle given in user units (inches).
      Report.PrintXY(1.0, 0.9, u"PrintBitmapRect: stretched to 4 x 1.5 inches");
      Report.PrintBitmapRect(1.0, 1.0, 5.0, 2.5, &Picture);
      // At the aspect ratio of the picture: its height for a width of 2 inches.
      const double Height = TBaseReport::CalcGraphicHeight(2.0, &Picture);
      Report.PrintXY(1.0, 2.9, u"PrintBitmapRect: 2 inches wide, height from the picture");
      Report.PrintBitmapRect(1.0, 3.0, 3.0, 3.0 + Height, &Picture);
    });
    Report.Execute();

    TZvRenderPDF Pdf;
    Output.Apply(Pdf);
    Pdf.PrintRender(&Snapshot, Output.FileName);
  } catch (const Exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
