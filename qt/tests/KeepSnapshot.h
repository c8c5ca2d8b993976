#pragma once
// Force-included into copies of the guide's example programs built for the
// picture comparison: every report writer of the program also keeps its
// snapshot, as KD_KEEP_SNAPSHOT-<n>.snp (n counts the reports from 1), so
// that the pictures can be compared with the PDF of the very same snapshot.
// The program's own source stays as the guide shows it.
#include <atomic>
#include <cstdlib>
#include <string>

#include "KdFiler.h"

class TSnapshotKeepingWriter : public TZvSNPWriter {
 public:
  using TZvSNPWriter::TZvSNPWriter;

  void Execute() override {
    TZvSNPWriter::Execute();
    const char* Prefix = std::getenv("KD_KEEP_SNAPSHOT");
    if (!Prefix) return;
    static std::atomic<int> Count{0};
    const String Name = Utf8ToString(std::string(Prefix) + "-" + std::to_string(++Count) + ".snp");
    TFileStream Out(Name, fmCreate);
    if (GetStreamMode() == smUser && GetStream()) {
      const std::int64_t Position = GetStream()->GetPosition();
      Out.CopyFrom(*GetStream(), 0);
      GetStream()->SetPosition(Position);
    } else {
      TFileStream In(GetFileName(), fmOpenRead);
      Out.CopyFrom(In, 0);
    }
  }
};

#define TZvSNPWriter TSnapshotKeepingWriter
