// snp2png: draws the pages of a report snapshot (SNP) file as PNG pictures,
// or SVG drawings, without a display. The usage text below is the tool's
// documentation; --help prints it.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FileUtils.h"
#include "KdConverter.h"
#include "KdRenderQt.h"
#include "KdVersion.h"

namespace {

// Printed in full by --help. Usage() prints only its first line, and the exit statuses listed here
// are the ones main returns.
constexpr std::string_view UsageText =
    "usage: snp2png [--dpi N] [--pages SELECTION] [--svg] IN.snp OUTPREFIX\n"
    "       snp2png --help | --version\n"
    "\n"
    "Draws the pages of the report snapshot IN.snp as pictures OUTPREFIX-1.png,\n"
    "OUTPREFIX-2.png, ... numbered by page, as the PDF of the snapshot shows them.\n"
    "Needs no display.\n"
    "\n"
    "  --dpi N            pixels per inch, 1 to 2400; 150 when not given\n"
    "  --pages SELECTION  only these pages: numbers and ranges separated by\n"
    "                     commas (\"1,3-5\", \"4-\", \"-2\"), \"even\", \"odd\" or \"all\"\n"
    "  --svg              write SVG drawings OUTPREFIX-n.svg instead (sizes in points)\n"
    "  --help             print this text and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  every selected page was written\n"
    "  1  drawing failed: unreadable or damaged input (the message names the\n"
    "     byte offset and the cause), or a picture could not be written\n"
    "  2  wrong command line\n"
    "  3  the selection takes no page of the report\n";

int Usage() {
  std::fputs("usage: snp2png [--dpi N] [--pages SELECTION] [--svg] IN.snp OUTPREFIX (--help for more)\n", stderr);
  return 2;
}

// Pixels of a page side: as PDF rasterisers size their pictures.
int PagePixels(double Inches, int Dpi) {
  // Inches * 72 * Dpi / 72 is Inches * Dpi, rounded up. The 1e-6 keeps an exact product from
  // rounding up: 8.5 in at 150 dpi gives 1275, not 1276, while 8.2677 in gives 1240.16, which
  // becomes 1241. The result is never below 1.
  return std::max(1, static_cast<int>(std::ceil(Inches * 72.0 * Dpi / 72.0 - 1e-6)));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Files;
  std::string Pages;
  int Dpi = 150;
  bool Svg = false;
  for (int I = 1; I < argc; ++I) {
    const std::string_view Arg = argv[I];
    if (Arg == "--help") {
      std::fwrite(UsageText.data(), 1, UsageText.size(), stdout);
      return 0;
    }
    if (Arg == "--version") {
      std::puts("snp2png (Kalendo) " KALENDO_VERSION);
      return 0;
    }
    // An option missing its value, such as "--pages" as the last argument, falls to the '-' branch
    // and is rejected with status 2.
    if (Arg == "--pages" && I + 1 < argc) {
      Pages = argv[++I];
    } else if (Arg == "--dpi" && I + 1 < argc) {
      const std::string_view Value = argv[++I];
      const char* End = Value.data() + Value.size();
      // from_chars must consume the whole value, so "150x" and "" are refused, as is any number
      // outside 1 to 2400.
      if (std::from_chars(Value.data(), End, Dpi).ptr != End || Dpi < 1 || Dpi > 2400) return Usage();
    } else if (Arg == "--svg") {
      Svg = true;
    } else if (!Arg.empty() && Arg[0] == '-') {
      return Usage();
    } else {
      Files.emplace_back(Arg);
    }
  }
  if (Files.size() != 2) return Usage();

  // Pictures need fonts, not a screen.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt is given only the program name, so it does not see or parse the tool's arguments.
  int QtArgc = 1;
  char* QtArgv[] = {argv[0], nullptr};
  QGuiApplication App(QtArgc, QtArgv);

  const std::string& Prefix = Files[1];
  // The page target and the painter live outside the callbacks. OnBeginPage creates them, and
  // OnEndPage finishes and releases them, once per page.
  std::unique_ptr<QImage> Image;
  std::unique_ptr<QSvgGenerator> Drawing;
  QPainter Painter;
  try {
    TFileStream Input(Utf8ToString(Files[0]), fmOpenRead);
    TKDRenderQt Render;
    Render.SetSelection(Utf8ToString(Pages));
    Render.SetOnBeginPage([&](int PageNo, double Width, double Height) -> QPainter* {
      const std::string Name = Prefix + "-" + std::to_string(PageNo) + (Svg ? ".svg" : ".png");
      if (Svg) {
        Drawing = std::make_unique<QSvgGenerator>();
        Drawing->setFileName(QString::fromStdString(Name));
        Drawing->setSize(QSize(PagePixels(Width, 72), PagePixels(Height, 72)));
        // The view box is in points, so one painter unit is one point, as OnBeginPage promises the
        // renderer. The size is the same page at 72 dpi.
        Drawing->setViewBox(QRectF(0, 0, Width * 72.0, Height * 72.0));
        Drawing->setResolution(72);
        if (!Painter.begin(Drawing.get())) throw EKalendo(u"cannot write " + Utf8ToString(Name));
        return &Painter;
      }
      // A null image means the pixels could not be allocated, for example for a huge page at a
      // high dpi.
      Image = std::make_unique<QImage>(PagePixels(Width, Dpi), PagePixels(Height, Dpi), QImage::Format_RGB32);
      if (Image->isNull())
        throw EKalendo(u"page " + IntToStr(PageNo) + u" is too large to draw at " + IntToStr(Dpi) + u" dpi");
      // RGB32 pixels start uninitialised, so the page is filled with white before drawing.
      Image->fill(Qt::white);
      Painter.begin(Image.get());
      // Scales by Dpi/72 so that the renderer draws in points. At 150 dpi, one point covers about
      // 2.08 pixels.
      Painter.scale(Dpi / 72.0, Dpi / 72.0);
      return &Painter;
    });
    Render.SetOnEndPage([&](int PageNo) {
      // The painter is ended before the PNG is saved or the SVG generator is released, so that all
      // drawing is in the output.
      Painter.end();
      if (Svg) {
        Drawing.reset();
        return;
      }
      const std::string Name = Prefix + "-" + std::to_string(PageNo) + ".png";
      if (!Image->save(QString::fromStdString(Name), "PNG"))
        throw EKalendo(u"cannot write " + Utf8ToString(Name) + u": " + Utf8ToString(std::strerror(errno)));
    });
    Render.Render(&Input);
  } catch (const EKDNoPageSelected& E) {
    std::fprintf(stderr, "snp2png: %s: %s\n", Files[0].c_str(), E.what());
    return 3;
  } catch (const std::exception& E) {
    // A failure while a page is being drawn leaves the painter active, so it is ended before the
    // error is printed.
    if (Painter.isActive()) Painter.end();
    std::fprintf(stderr, "snp2png: %s: %s\n", Files[0].c_str(), E.what());
    return 1;
  }
  return 0;
}
