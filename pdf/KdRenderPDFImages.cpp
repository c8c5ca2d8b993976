// Images of the PDF renderer. Until image objects join, bitmaps and graphics
// are not drawn (the renderer base's behaviour); the document side is ready:
// AddXObject registers an image object, PrintJPG places it, and the writer
// numbers, lists and writes the objects of FXObjectList in both modes.
#include "KdRenderPDF.h"

void TZvRenderPDF::PrintBitmap(double X, double Y, double ScaleX, double ScaleY, TBitmap* Bitmap) {
  TKDRenderStream::PrintBitmap(X, Y, ScaleX, ScaleY, Bitmap);
}

void TZvRenderPDF::PrintBitmapRect(double X1, double Y1, double X2, double Y2, TBitmap* Bitmap) {
  TKDRenderStream::PrintBitmapRect(X1, Y1, X2, Y2, Bitmap);
}

void TZvRenderPDF::StretchDraw(const TRect& Rect, TGraphic* Graphic) { TKDRenderStream::StretchDraw(Rect, Graphic); }

void TZvRenderPDF::Draw(double X, double Y, TGraphic* Graphic) { TKDRenderStream::Draw(X, Y, Graphic); }
