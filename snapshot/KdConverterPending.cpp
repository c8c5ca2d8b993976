// Stands in for the converter until KdConverter.cpp provides RunKDConverter.
#include "KdRender.h"

void RunKDConverter(TStream&, TKDRender&, int) {
  RaiseEngineError(u"No snapshot converter is built into this program.");
}
