// Reports on several threads: each thread has its own writer, snapshot and
// renderer. A canvas is used by one thread at a time; different canvases may
// run at once.
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "KdFiler.h"
#include "KdRenderPDF.h"

namespace {

constexpr int Threads = 4;

// One customer's statement, written to FileName.
void WriteStatement(int Customer, const String& FileName) {
  TMemoryStream Snapshot;
  TZvSNPWriter Report;
  Report.SetStreamMode(smUser);
  Report.SetStream(&Snapshot);
  Report.SetMarginLeft(1.0);
  Report.SetMarginTop(1.0);
  Report.SetOnPrint([&Report, Customer](TObject*) {
    Report.SetFont(u"Arial", 16);
    Report.Println(u"Statement for customer " + IntToStr(Customer));
    Report.SetFont(u"Arial", 10);
    for (int Entry = 1; Entry <= 30; ++Entry) {
      Report.Print(u"Invoice " + IntToStr(Customer * 1000 + Entry));
      Report.PrintRight(IntToStr(Entry * Customer * 13 % 500) + u".00", 7.5);
      Report.NewLine();
    }
  });
  Report.Execute();
  TZvRenderPDF Pdf;
  Pdf.PrintRender(&Snapshot, FileName);
}

}  // namespace

// Writes customer 1's statement to the file named and the others beside it
// (NAME-2.pdf ...).
int main(int argc, char** argv) {
  const std::string Base = argc > 1 ? argv[1] : "threads.pdf";
  const std::string Stem = Base.size() > 4 ? Base.substr(0, Base.size() - 4) : Base;
  std::atomic<int> Failures = 0;
  std::vector<std::thread> Workers;
  for (int Customer = 1; Customer <= Threads; ++Customer)
    Workers.emplace_back([&, Customer] {
      try {
        WriteStatement(Customer, Utf8ToString(Customer == 1 ? Base : Stem + "-" + std::to_string(Customer) + ".pdf"));
      } catch (const Exception& E) {
        std::fprintf(stderr, "customer %d: %s\n", Customer, E.what());
        ++Failures;
      }
    });
  for (std::thread& Worker : Workers) Worker.join();
  return Failures == 0 ? 0 : 1;
}
