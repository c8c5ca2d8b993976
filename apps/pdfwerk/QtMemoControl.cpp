/*
 * Reads a plain-text edit's hard lines, one per text block.
 */
#include "QtMemoControl.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

String TPlainTextMemoControl::GetText() const {
  QString text = FEdit.toPlainText();
  // The edit separates lines with \n; TLinesMemo joins with \r\n, so both memos give the same
  // text.
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return text.toStdU16String();
}

int TPlainTextMemoControl::GetLineCount() const { return FEdit.document()->blockCount(); }

// An index out of range finds an invalid block, whose text is empty.
String TPlainTextMemoControl::GetLine(int Index) const {
  return FEdit.document()->findBlockByNumber(Index).text().toStdU16String();
}
