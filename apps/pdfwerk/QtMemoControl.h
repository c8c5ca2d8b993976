#pragma once
// A Qt plain-text edit as the memo control the memo buffer reads: hard line
// breaks only (the edit's own word wrapping is display, not text).
#include "MemoControls.h"

class QPlainTextEdit;

class TPlainTextMemoControl final : public TMemoControl {
 public:
  // `edit` must outlive this object.
  explicit TPlainTextMemoControl(const QPlainTextEdit& edit) : FEdit(edit) {}
  String GetText() const override;
  int GetLineCount() const override;
  String GetLine(int Index) const override;

 private:
  const QPlainTextEdit& FEdit;
};
