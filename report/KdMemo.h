#pragma once
// The memo buffer: a block of text that is word-wrapped between two
// horizontal positions and printed line by line on a report canvas, across
// columns and pages as the canvas moves on.
//
// Inline formatting codes (KdKDTF.h) are taken out of the text when it is
// loaded (ProcessKDTF) and kept as items by plain-text position; every line
// read gets the full format of its first position as a leading code group,
// plus the items that fall inside it.
//
// Reading keeps a position in the text and never removes consumed text, so
// laying out a text costs time linear in its length: every word is measured
// once when it is added to a line (at most once more when it moves on to the
// next line), adding its width to the width of the line so far.
//
// Units: PrintStart and PrintEnd are report units (like any X of the canvas),
// widths inside the wrapping step are device dots of the canvas's measuring
// device, indents are inches, heights report units.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Classes.h"
#include "KdBase.h"
#include "KdDefine.h"
#include "KdKDTF.h"

class TMemoControl;
class TRichEditControl;

// The text of a text file's bytes:
// - UTF-8 when it starts with the UTF-8 byte-order mark (dropped; invalid
//   bytes become U+FFFD), or when all of it is valid UTF-8;
// - UTF-16 when it starts with a UTF-16 byte-order mark, little- or
//   big-endian (dropped; a lone surrogate or a last odd byte becomes U+FFFD);
// - UTF-16LE when it starts with an ASCII character and a zero byte, as
//   TMemoBuf::SaveToStream writes it;
// - Windows-1252 otherwise, also when a single byte spoils UTF-8.
String DecodeTextFile(std::string_view Bytes);

// Code groups taking effect before a plain-text position.
class TKDTFItem {
 public:
  TKDTFItem() = default;
  TKDTFItem(String AData, int APos) : Data(std::move(AData)), Pos(APos) {}

  void SetKDTF(const String& KDTFStr) { Data = KDTFStr; }
  // Merges KDTFStr into the last group of Data, so that the item stays one
  // group: Data's closing group end goes and KDTFStr follows with its group
  // start turned into a code separator.
  void AddKDTF(const String& KDTFStr);

  String Data;  // one or more complete code groups
  int Pos = 0;  // 0-based position in the plain text
};

class TMemoBuf : public TBaseMemoBuf {
 public:
  // Longest word piece read at once and longest text GetText returns.
  static constexpr int MaxPiece = 65520;

  TMemoBuf();
  ~TMemoBuf() override;
  TMemoBuf(const TMemoBuf&) = delete;
  TMemoBuf& operator=(const TMemoBuf&) = delete;

  // --- Loading ------------------------------------------------------------------

  // Replaces the text with BufSize characters of Buffer. Code groups become
  // items when ProcessKDTF is set. Resets the read state and the indents.
  void SetData(const char16_t* Buffer, int BufSize);
  // Buffer is RTF source: converted to coded text, then loaded.
  void SetRTF(const char16_t* Buffer, int BufSize);
  // BufSize counts characters (2 bytes each); 0 means all there is. A memory
  // stream is read from its start, any other stream from its position. A
  // UTF-16LE byte-order mark first (as SaveToStream writes it) is passed
  // over and not counted. A short stream raises EReadError and leaves the
  // buffer as it was.
  void LoadFromStream(TStream& Stream, int BufSize);
  // A text file, its encoding told by DecodeTextFile. Code groups in the
  // text are taken out as with any load (ProcessKDTF).
  void LoadFromFile(const String& FileName);
  // The same for all of a memory stream, or the rest of any other stream.
  void LoadTextFromStream(TStream& Stream);
  // RTF, 8-bit (one character per byte) or UTF-16LE (with or without a
  // byte-order mark), told apart by the first bytes. BufSize counts
  // characters of the detected width; 0 means all there is.
  void RTFLoadFromStream(TStream& Stream, int BufSize);
  void RTFLoadFromFile(const String& FileName);
  // The text (FSize characters) as UTF-16LE after a byte-order mark, so that
  // LoadFromFile tells it apart whatever its first character is.
  void SaveToStream(TStream& Stream) const;

  // The first MaxPiece characters of the text.
  String GetText() const;
  // A non-empty Value loads it; the empty text empties the buffer.
  void SetText(const String& Value);
  void SetRTFText(const String& Value);
  void SetMemo(const TMemoControl& Memo);
  void SetRichEdit(const TRichEditControl& RichEdit);

  // --- Editing ------------------------------------------------------------------
  // Positions are clamped to 0..Size. The read position stays where it is
  // (within the text).

  void Insert(int BufPos, const String& Text);
  void Append(const String& Text) { Insert(FSize, Text); }
  // With items, the format in force after the deleted range is pinned there.
  void Delete(int BufPos, int DelLen);
  // Inserts MemoBuf's text and items; the format after the insertion point is
  // kept for the text that follows it.
  void InsertMemoBuf(int BufPos, const TMemoBuf& MemoBuf);
  void AppendMemoBuf(const TMemoBuf& MemoBuf) { InsertMemoBuf(FSize, MemoBuf); }

  // --- Searching ----------------------------------------------------------------

  // Without CaseMatters, characters compare after Unicode upper-casing. On a
  // match Pos is its position; otherwise Pos is unchanged. An empty search
  // text matches nothing.
  bool SearchFirst(const String& SearchText, bool CaseMatters);
  bool SearchNext();
  // Replaces every match, left to right, not overlapping; a replacement is
  // never searched again, so a replacement containing the search text ends.
  // Each replacement takes the format of its match's start and the text after
  // it keeps its own. An empty search text changes nothing. The text is
  // rebuilt once, however many matches there are.
  void ReplaceAll(const String& SearchText, const String& ReplaceText, bool CaseMatters);

  // --- Saved copy ---------------------------------------------------------------

  void SaveBuffer();
  // Puts the saved text and items back (the copy is kept) and resets the read
  // state; nothing without a copy.
  void RestoreBuffer();
  void FreeSaved();

  // --- Reading ------------------------------------------------------------------

  bool HasKDTF() const { return !FKDTFList.empty(); }
  void Reset();
  // One slot for the caller; the buffer's own look-aheads do not use it.
  void SaveState();
  void RestoreState();
  bool Empty() const { return FSize == 0 || FPos >= FSize; }
  // The next word with the separators in front of it (dropped at the start of
  // a line unless it starts a paragraph or KeepSpaces is set); CR alone for a
  // line end (CR, CR LF or LF, and a page break: FF, or a line end with FF
  // right after it); empty at the end, also when only separators are left.
  // TAB, VT and NEL belong to words, each starting one.
  String GetWord();
  // The line read last ended at a page break (FF, which RTF's \page gives):
  // printing stops after it, and what follows belongs on a new page.
  bool GetPageBreak() const { return FPageBreak; }

  // --- Printing (need BaseReport) -----------------------------------------------

  String GetNextLine(bool& Eol) override;
  int MemoLinesLeft() override;
  // Lines < 0: nothing. Lines = 0: every line left. Lines > 0: exactly Lines
  // lines; once the text is used up they only move the canvas. A page break
  // ends the printing after its line whatever Lines asks for (GetPageBreak
  // tells the caller, whose loop starts the new page). A table row (a line
  // with a "T" code, KdKDTF.h) prints each cell at its place with its
  // justification, and is never wrapped. Returns the
  // height of the lines, report units. Lines go on into the next column at
  // a column's bottom, but a new page comes only from the canvas's
  // OnEndOfSection handler calling NewPage: without one the lines run on
  // below the page unseen.
  double PrintLines(int Lines, bool PrintTabs) override;
  // Prints the lines that fit wholly into Height (report units); a Height
  // that holds no line prints nothing and leaves the canvas where it is.
  double PrintHeight(double Height, bool PrintTabs);
  double MemoHeightLeft() { return ConstrainHeightLeft(99999999.0); }
  double ConstrainHeightLeft(double Constraint);

  // --- Properties ---------------------------------------------------------------

  bool GetNewParagraph() const { return FNewParagraph; }
  int GetSize() const { return FSize; }
  // Longer: characters added this way are 0 until written through GetBuffer.
  void SetSize(int Value);
  int GetMaxSize() const { return FMaxSize; }
  // Reallocates to Value rounded up to BufferInc; a smaller Value cuts the text.
  void SetMaxSize(int Value);
  int GetPos() const { return FPos; }
  void SetPos(int Value) { FPos = Value < 0 ? 0 : (Value > FSize ? FSize : Value); }
  char16_t* GetBuffer() { return FBuffer.get(); }
  const char16_t* GetBuffer() const { return FBuffer.get(); }
  bool GetNoCRLF() const { return FNoNewLine; }
  void SetNoCRLF(bool Value) { FNoNewLine = Value; }
  bool GetNoNewLine() const { return FNoNewLine; }
  void SetNoNewLine(bool Value) { FNoNewLine = Value; }
  int GetBufferInc() const { return FBufferInc; }
  // Values below 1 count as 1.
  void SetBufferInc(int Value) { FBufferInc = Value < 1 ? 1 : Value; }
  bool GetProcessKDTF() const { return FProcessKDTF; }
  void SetProcessKDTF(bool Value) { FProcessKDTF = Value; }
  const std::vector<TKDTFItem>& GetKDTFList() const { return FKDTFList; }
  // Inches, of the line read last (set while the buffer has items).
  double GetLeftIndent() const { return LeftIndent; }
  double GetRightIndent() const { return RightIndent; }
  const String& GetLastKDTF() const { return LastKDTF; }

 protected:
  struct TReadState {
    int Pos = 0;
    bool NewParagraph = true;
    bool NewLine = true;
    bool PageBreak = false;
  };

  TReadState GetReadState() const { return TReadState{FPos, FNewParagraph, NewLine, FPageBreak}; }
  void SetReadState(const TReadState& State);

  void ClearBuffer();
  // Adds Codes before position P: a new item, or merged into (ReplaceKDTF:
  // replacing) the item already there. Clears ReplaceKDTF.
  void AddKDTFItem(const String& Codes, int P);
  // The format in force at P: every item at or before P applied in order.
  TFormatState FormatStateAt(int P);
  // The next line that fits Width device dots, with its codes. Needs the
  // canvas font selected (SelectKDFont).
  String GetLine(int Width, bool& Eol);
  // Width of the print area, device dots.
  int PrintWidth() const;
  void RequireReport() const;

  double FMaxHeight = 0.0;  // report units; 0 = no budget
  int FBufferInc = 256;
  bool FNoNewLine = false;
  std::unique_ptr<char16_t[]> FSaveBuffer;
  int FSaveSize = 0;
  std::vector<TKDTFItem> FSaveKDTFList;
  bool FHasSaved = false;
  std::unique_ptr<char16_t[]> FBuffer;
  int FSize = 0;
  int FMaxSize = 0;
  int FPos = 0;
  bool FNewParagraph = true;
  bool NewLine = true;
  bool FPageBreak = false;  // the line read last ended at a page break
  String FSearchText;       // upper-cased unless FCaseMatters
  int FSearchLen = 0;
  bool FCaseMatters = false;
  std::vector<TKDTFItem> FKDTFList;  // sorted by Pos, one item per Pos
  bool FProcessKDTF = true;
  String LastKDTF;
  bool ReplaceKDTF = false;
  int NonSpacePos = 0;
  double LeftIndent = 0.0;  // inches
  double RightIndent = 0.0;
  TReadState FSavedState;

 private:
  class TLineBuilder;
  class TKeepReadState;

  // PrintLines without its checks; StopAtEnd ends at the end of the text
  // instead of filling Lines with empty lines.
  double PrintSome(int Lines, bool PrintTabs, bool StopAtEnd);
  // PrintSome but for the cursor advance of its last line, which may still
  // be deferred.
  double PrintEachLine(int Lines, bool PrintTabs, bool StopAtEnd);
  // The direction of the paragraph the line at LineStart belongs to, from
  // its first strong character; StartsParagraph when the line opens it.
  std::uint8_t ParagraphDirection(int LineStart, bool StartsParagraph);
  // Prints the cells of a table row's Line, each after the code groups
  // before it. XPos and Width are the line's left edge and width, inches: a
  // row wider than that is narrowed to it, and no cell starts left of it.
  void PrintRow(const String& Line, TKDTFRow Row, double XPos, double Width);
  // An item from From to To (buffer positions) begins a table row.
  bool RowAt(int From, int To) const;

  enum TWordKind : std::uint8_t { wkEnd, wkLineEnd, wkWord };

  // Reading a word up to its first character: separators (dropped at the
  // start of a line unless kept) and line ends. For a word, Start is where
  // its characters begin (separators included) and Pos is on its first
  // non-separator character.
  TWordKind BeginWord(int& Start);
  // End of the word characters from From, no further than Limit; AtStart
  // takes the first character whatever it is.
  int ScanWord(int From, int Limit, bool AtStart) const;
  // Words up to this long, with as many separators in front, are measured in
  // one pass.
  static constexpr int MaxQuickWord = 256;
  static constexpr int MaxQuickRun = 4096;
  // Scans and measures a short word of plain text from the separators in
  // front of it (From) over its characters (from Content, before PieceEnd),
  // adding its width in the font's Advances to Width. Returns where the word
  // ends, or 0 (Width untouched) for anything not short and plain: more than
  // MaxQuickWord separators or characters, a word that reaches PieceEnd, tabs
  // and other controls, or characters from U+0100 on.
  int QuickWord(const std::array<int, 256>& Advances, int From, int Content, int PieceEnd, std::int64_t& Width) const;
  // Goes on from a word read by QuickWord over the plain words after it
  // (characters below U+0100 but controls and NEL, separated by spaces),
  // measuring character by character, and adds every word
  // that fits in Avail to Line at once; at most MaxQuickRun characters are
  // read. True when a word does not fit: FPos is then on the separators in
  // front of it, the line is full. Otherwise FPos is after the last word
  // added, and the long way goes on from there.
  bool QuickRun(const std::array<int, 256>& Advances, int Avail, TLineBuilder& Line);
  // A word is read in pieces of at most MaxPiece characters.
  int PieceLimit(int Start) const;
  int SkipSeparators(int From, int Limit);
  int CodePointEnd(int P) const;
  char32_t CodePointAt(int P) const;
  // Makes room for Needed characters, growing geometrically in BufferInc
  // steps so that many small appends stay linear.
  void Reserve(std::int64_t Needed);
  void Reallocate(int Capacity);
  void ShiftItems(int From, int By);
  // Items form a forward-only cache of FormatStateAt; edits drop it.
  void DropStateCache() { FStateCacheCount = -1; }
  char16_t FoldCase(char16_t C) const;
  bool MatchAt(int P) const;
  void ReadStreamBytes(TStream& Stream, std::int64_t ByteCount, bool FromStart, std::vector<std::uint8_t>& Bytes);

  int FStateCacheCount = -1;  // items applied to FStateCache; -1: none
  // A run of separators found by the last scan: [FSepFrom, FSepEnd); -1:
  // none. Dropped by every public read, as the text may have been written
  // through GetBuffer since.
  int FSepFrom = 0;
  int FSepEnd = -1;
  String FLineRoom;  // a printed line's text, whose room the next line takes
  // Where the paragraph last printed from starts, and its direction (a
  // TTextDirection), found once for all its lines; -1: none.
  int FDirectionFrom = -1;
  int FDirectionSize = 0;
  std::uint8_t FDirection = 0;
  TFormatState FStateCache;
};
