#pragma once
// Justified text as every renderer draws it: the words of a text spread over
// a width, the same steps whatever measures and draws them.
#include <functional>

#include "KdRender.h"

// Draws Text on Render from (X, Y) (inches, on the baseline) spread over
// Width: every gap between words widens by the same amount, and a single
// word is spread letter by letter. Measure gives the width of a text in
// inches in the current font.
void PrintSpread(TKDRender& Render, const String& Text, double X, double Y, double Width,
                 const std::function<double(const String&)>& Measure);
