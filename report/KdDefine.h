#pragma once
// Shared definitions of the report engine: the enumerations, records and small
// classes that the canvas, the snapshot writer and reader, the memo buffer, the
// rich-text codes and the PDF renderer all speak in; the component bases; the
// engine's exception with its raising routine and message texts; the
// translation hook; a few string and colour routines; the paper-size table.
//
// Enumeration ordinals are fixed: several are written as single bytes into the
// snapshot stream, so every enumeration here has an explicit byte width.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Classes.h"
#include "Colors.h"
#include "DateUtils.h"
#include "Graphics.h"
#include "SysUtils.h"

// --- Enumerations -------------------------------------------------------------

enum TPrintJustify : std::uint8_t { pjCenter, pjLeft, pjRight, pjBlock };
// Ordinals 0-3 equal those of TPrintJustify; tjNone lets the tab's own apply.
enum TTabJustify : std::uint8_t { tjCenter, tjLeft, tjRight, tjBlock, tjNone };
enum TPrintUnits : std::uint8_t { unInch, unMM, unCM, unPoint, unUser };
enum TLineHeightMethod : std::uint8_t { lhmLinesPerInch, lhmFont, lhmUser };
enum TBKMode : std::uint8_t { bkTransparent, bkOpaque };
enum TStreamMode : std::uint8_t { smMemory, smFile, smUser, smTempFile };
// poDefault leaves the device's own orientation.
enum TOrientation : std::uint8_t { poPortrait, poLandScape, poDefault };
enum TDuplex : std::uint8_t { dupSimplex, dupVertical, dupHorizontal };
enum TReportEventType : std::uint8_t { reBeginPage, reEndPage };
enum TFontAlign : std::uint8_t { faBaseline, faTop, faBottom };
enum TFrameMode : std::uint8_t { fmInside, fmSplit, fmOutside };
enum TAccuracyMethod : std::uint8_t { amPositioning, amAppearance };
// Printer handle state: none, information context, device context.
enum TDeviceState : std::uint8_t { dsNone, dsIC, dsDC };
enum TReportDestination : std::uint8_t { rdPrinter, rdPreview, rdFile };

// Report macros; the user macro with number n has ordinal 15 + n.
enum TMacroID : std::uint8_t {
  midCurrDateShort,
  midCurrDateLong,
  midCurrDateUS,
  midCurrDateInter,
  midCurrTimeShort,
  midCurrTimeLong,
  midCurrTimeAMPM,
  midCurrTime24,
  midFirstPage,
  midLastPage,
  midTotalPages,
  midCurrentPage,
  midRelativePage,
  midPrinterName,
  midDriverName,
  midPortName,
  midUser01,
  midUser02,
  midUser03,
  midUser04,
  midUser05,
  midUser06,
  midUser07,
  midUser08,
  midUser09,
  midUser10,
  midUser11,
  midUser12,
  midUser13,
  midUser14,
  midUser15,
  midUser16,
  midUser17,
  midUser18,
  midUser19,
  midUser20,
};

// --- Events -------------------------------------------------------------------

// The handler may change PageNum; the canvas passes its page counter by reference.
using TPrintPageEvent = TEvent<bool(TObject* Sender, int& PageNum)>;

// --- Records and small classes ------------------------------------------------

// A superscript or subscript font is realised this many times smaller than
// its height, when the canvas measures a text and when the replay does.
inline constexpr double ScriptReduction = 1.667;

// A complete font in engine terms; lengths in inches. Handle is the realised
// platform font, a shared handle: the canvas's font cache keeps it for the
// report, and copies in BaseFont, the font stack and the slots share it, so a
// copy outliving the cache never refers to a freed font.
class TSaveFont {
 public:
  String Name;
  TColor Color = clBlack;
  TFontPitch Pitch = fpDefault;
  double Size = 0.0;    // points
  double Height = 0.0;  // Size / 72 when set from a size
  double Width = 0.0;   // average character width; 0 is the face's natural width
  double Ascent = 0.0;
  double Descent = 0.0;
  double InternalLeading = 0.0;
  bool Bold = false;
  bool Underline = false;
  bool Italic = false;
  bool Strikeout = false;
  bool Subscript = false;  // Subscript and Superscript exclude each other
  bool Superscript = false;
  std::int16_t Rotation = 0;  // whole degrees counter-clockwise, -359..359
  TFontAlign Align = faBaseline;
  std::uint16_t Index = 0;  // position in the canvas's font cache when realised
  HFONT Handle = nullptr;
  std::int32_t CharSet = 1;  // the platform's default character set

  // Copies every field, the handle value included.
  void Assign(const TSaveFont& AValue) { *this = AValue; }
};

// The last brush and pen recorded or replayed by the snapshot writer and reader.
struct TSaveBrush {
  TColor Color = clBlack;
  TBrushStyle Style = bsSolid;
  bool Bitmap = false;  // a pattern bitmap is attached
};
struct TSavePen {
  TColor Color = clBlack;
  TPenMode Mode = pmBlack;
  TPenStyle Style = psSolid;
  double Width = 0.0;
};

struct TFormatStyle {
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool Strikeout = false;
  bool Subscript = false;
  bool Superscript = false;
  TFontPitch Pitch = fpDefault;
  TColor Color = clBlack;
};
struct TFormatPara {
  TPrintJustify Justify = pjCenter;
  double FirstIndent = 0.0;  // inches, added to LeftIndent on a paragraph's first line
  double LeftIndent = 0.0;
  double RightIndent = 0.0;
};

// One formatting state of rich text. States form a stack through Prev, and
// Assign makes two states share one Prev: the link is therefore shared
// ownership, so freeing either state releases only its own reference and the
// enclosing chain goes when its last holder does. Destruction walks the chain
// in a loop, so a deep stack cannot exhaust the call stack.
class TFormatState {
 public:
  String Name;
  double Size = 0.0;  // points
  TFormatStyle Style;
  TFormatPara Para;
  std::shared_ptr<TFormatState> Prev;  // the enclosing state, or null

  TFormatState() = default;
  TFormatState(const TFormatState&) = default;
  TFormatState& operator=(const TFormatState&) = default;
  ~TFormatState();

  // Copies Name, Size, Style, Para and the Prev link itself (not the chain).
  void Assign(const TFormatState& Value) { *this = Value; }
};

// The sides of a tab cell drawn as box lines: the bit mask that SetTab takes
// as NewLines (TBaseReport, KdBase.h); combine with |.
inline constexpr std::uint8_t kBoxLineNone = 0;
inline constexpr std::uint8_t kBoxLineLeft = 1;
inline constexpr std::uint8_t kBoxLineRight = 2;
inline constexpr std::uint8_t kBoxLineTop = 4;
inline constexpr std::uint8_t kBoxLineBottom = 8;
inline constexpr std::uint8_t kBoxLineAll = kBoxLineLeft | kBoxLineRight | kBoxLineTop | kBoxLineBottom;

// One tab stop; lengths in inches. Pos is the left edge of the tab cell from
// the page's left edge (first column); Width 0 is a plain stop without a cell.
class TTab {
 public:
  double Pos = 0.0;
  TPrintJustify Justify = pjLeft;
  double Width = 0.0;
  double Margin = 0.0;  // inner margin on both sides of the cell
  bool Left = false;    // which sides of the cell are drawn as box lines
  bool Right = false;
  bool Top = false;
  bool Bottom = false;
  std::uint8_t Shade = 0;      // shading percent, 0 = none
  std::uint16_t RefCount = 0;  // carried along by Assign only

  void Assign(const TTab& Value) { *this = Value; }
};

// An ordered list of tab stops that owns them. Items live on the heap so that
// a tab handed out (the canvas's current tab) stays put while the list grows.
// Copying makes independent copies of every tab.
class TTabList {
 public:
  TTabList() = default;
  TTabList(const TTabList& AValue) { Assign(AValue); }
  TTabList& operator=(const TTabList& AValue) {
    Assign(AValue);
    return *this;
  }

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises Exception "List index out of bounds (%d)" outside 0..Count-1.
  TTab& Items(int Index) const;
  // The tab at Index, or null outside 0..Count-1.
  TTab* Find(int Index) const;
  // Appends a tab (a default one when none is given) and returns it.
  TTab& Add(std::unique_ptr<TTab> Tab = nullptr);
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  // Replaces the content by fresh copies of every tab of AValue, in order.
  void Assign(const TTabList& AValue);

 private:
  std::vector<std::unique_ptr<TTab>> FItems;
};

// One buffered straight line. P1 <= P2 run along the line and C1 is the
// constant coordinate (X of a vertical line, Y of a horizontal one), inches.
struct TLineList {
  double P1 = 0.0;
  double P2 = 0.0;
  double C1 = 0.0;
  TColor Color = clBlack;
  TPenMode Mode = pmCopy;
  TPenStyle Style = psSolid;
  std::int32_t Width = 0;  // device pixels
};

// A saved cursor position, inches.
struct TPosition {
  double X = 0.0;
  double Y = 0.0;
};

// A string boxed as an object, for the object slot of a string list.
class TKDStringObject : public TObject {
 public:
  explicit TKDStringObject(String InitValue) : FValue(std::move(InitValue)) {}
  String FValue;
};

// --- Components ---------------------------------------------------------------

// The engine's component base. Version always reads "9.0.0 (VCL2011)";
// writing it is accepted and ignored so that stored window descriptions load.
class TKdComponent : public TComponent {
 public:
  explicit TKdComponent(TComponent* AOwner = nullptr);
  const String& GetVersion() const { return FVersion; }
  void SetVersion(const String& Value) { (void)Value; }

 private:
  String FVersion;
};

// Base of the report canvas.
class TKDBaseComponent : public TKdComponent {
 public:
  using TKdComponent::TKdComponent;
};

// --- Errors -------------------------------------------------------------------

// Every error the engine detects itself.
class EKalendo : public Exception {
 public:
  using Exception::Exception;
};

// Raises EKalendo with Msg as it is; callers translate first:
// RaiseEngineError(TranslateText(SNotPrinting)).
[[noreturn]] void RaiseEngineError(const String& Msg);

// The engine's message texts, untranslated. Note the two blanks after "call."
// and "Error!".
inline constexpr std::u16string_view SNotPrinting = u"Invalid method call.  Kalendo is not printing.";
inline constexpr std::u16string_view SAlreadyPrinting = u"Invalid method call.  Kalendo already printing.";
inline constexpr std::u16string_view SCanvasNotActive = u"Error!  Canvas not yet active.";
inline constexpr std::u16string_view SDeviceNotPrinting = u"Invalid method call.  Device is not printing.";
inline constexpr std::u16string_view SDeviceAlreadyPrinting = u"Invalid method call.  Device already printing.";
inline constexpr std::u16string_view SStreamModeUserNil = u"StreamMode is smUser but Stream is nil";
inline constexpr std::u16string_view SCopyRectFileMode = u"CopyRect() not supported in file mode.";
// A Format pattern: the header code's value goes in place of %d.
inline constexpr std::u16string_view SUnexpectedHeaderCode = u"Unexpected header code [%d] found in report file.";
inline constexpr std::u16string_view SMemoBufNoReport = u"TMemoBuf.BaseReport not assigned.";
inline constexpr std::u16string_view SMemoBufPrintEnd = u"TMemoBuf.PrintEnd must be greater than TMemoBuf.PrintStart";
// Prefixes of the graphic-slot errors; the slot limit follows. Not translated.
inline constexpr std::u16string_view SUnregisterGraphicIndex = u"UnregisterGraphic: Index must be between 1 and ";
inline constexpr std::u16string_view SRegisterGraphicIndex = u"RegisterGraphic: Index must be between 1 and ";
inline constexpr std::u16string_view SReuseGraphicIndex = u"ReuseGraphic: Index must be between 1 and ";

// --- Translation hook ---------------------------------------------------------

// Every engine message, the default status format and the fixed device names
// pass through TranslateText before use. The hook is process-wide; it starts
// as the identity. Replacing it is safe while other threads translate: a call
// uses the hook that was current when it began.
using TTranslateTextHook = std::function<String(const String& Text)>;

String TranslateText(std::u16string_view Text);
// Installs Hook (an empty one restores the identity) and returns the previous one.
TTranslateTextHook SetTranslateText(TTranslateTextHook Hook);

// --- Routines -----------------------------------------------------------------

// Round half to even, the engine's one rounding rule for pixels and widths.
// NaN gives 0; values beyond the 32-bit range are clamped to it.
int RoundHalfEven(double Value);

// Upper-cases with the platform's locale-aware Unicode rules.
String EngineUpperCase(const String& S);

// Writes the UTF-16 code units of S, two bytes each, little-endian, without
// length or terminator.
void WriteUnicodeText(TStream& Stream, std::u16string_view S);

// Lightens Color towards white: Percent (clamped to 100) is the share of the
// colour kept; 100 keeps it, 0 gives white. System colours become RGB first.
TColor ShadeToColor(TColor Color, std::uint8_t Percent);

// --- Report macros --------------------------------------------------------------

// A value that only the replay knows starts with DeferredMarker. A macro is
// MacroMarker and the macro's ordinal as two decimal digits ("\u00FD$KDCM11"
// for midCurrentPage); a report variable is VariableMarker, VariableNameStart,
// the name and VariableNameEnd.
inline constexpr std::u16string_view DeferredMarker = u"\u00FD$KDC";
inline constexpr std::u16string_view MacroMarker = u"\u00FD$KDCM";
inline constexpr std::u16string_view VariableMarker = u"\u00FD$KDCV";
inline constexpr char16_t VariableNameStart = u'\u00FC';
inline constexpr char16_t VariableNameEnd = u'\u00FB';

// What the macros show, as the stage that resolves them knows it: the canvas
// while the report runs, the converter when a page is replayed.
struct TMacroValues {
  TDateTime DateTime = 0.0;
  int FirstPage = 0;
  int LastPage = 0;
  int TotalPages = 0;
  int CurrentPage = 0;
  // Known only while the report runs; without it the macro is the empty text.
  std::optional<int> RelativePage;
  // The printer, driver and port names; asked only for those three macros.
  std::function<String(TMacroID Id)> DeviceName;
  const TStringList* Data = nullptr;  // lines of the user macros; not owned
};

// The text of macro Id: the date and time macros format DateTime with the
// platform's pictures, the user macros take their line of Data (the empty text
// when there is none), and an ordinal beyond midUser20 gives the empty text.
String MacroValue(int Id, const TMacroValues& Values);

// MacroMarker followed by Id as two decimal digits.
String MacroMarkerText(TMacroID Id);

// Replaces every macro marker of Text by its value, left to right. An inserted
// value is not scanned again, so time and the result stay linear in Text and
// the values. A marker without two decimal digits after it raises
// EConvertError naming what stands there.
String ExpandMacroMarkers(const String& Text, const TMacroValues& Values);

// --- Paper sizes --------------------------------------------------------------

using TZephraPaperSize = std::int32_t;  // the platform's paper-size number

struct TPaperSizeName {
  std::u16string_view Name;
  TZephraPaperSize PaperSize;
  double PaperWidth;  // inches
  double PaperHeight;
};

namespace kd_detail {
constexpr double Mm(double mm) { return mm / 25.4; }
}  // namespace kd_detail

// The known paper sizes in lookup order. The stored sizes are the ones used,
// also where a name says otherwise (38 is 3.626 inches wide, 39 is 12 high).
inline constexpr std::array<TPaperSizeName, 43> PaperSizeNames{{
    {u"Default", -1, 0.0, 0.0},
    {u"Custom", 256, 0.0, 0.0},
    {u"Letter, 8 1/2- by 11-inches", 1, 8.5, 11.0},
    {u"Legal, 8 1/2- by 14-inches", 5, 8.5, 14.0},
    {u"A4 Sheet, 210- by 297-millimeters", 9, kd_detail::Mm(210), kd_detail::Mm(297)},
    {u"C Sheet, 17- by 22-inches", 24, 17.0, 22.0},
    {u"D Sheet, 22- by 34-inches", 25, 22.0, 34.0},
    {u"E Sheet, 34- by 44-inches", 26, 34.0, 44.0},
    {u"Letter Small, 8 1/2- by 11-inches", 2, 8.5, 11.0},
    {u"Tabloid, 11- by 17-inches", 3, 11.0, 17.0},
    {u"Ledger, 17- by 11-inches", 4, 17.0, 11.0},
    {u"Statement, 5 1/2- by 8 1/2-inches", 6, 5.5, 8.5},
    {u"Executive, 7 1/4- by 10 1/2-inches", 7, 7.25, 10.5},
    {u"A3 sheet, 297- by 420-millimeters", 8, kd_detail::Mm(297), kd_detail::Mm(420)},
    {u"A4 small sheet, 210- by 297-millimeters", 10, kd_detail::Mm(210), kd_detail::Mm(297)},
    {u"A5 sheet, 148- by 210-millimeters", 11, kd_detail::Mm(148), kd_detail::Mm(210)},
    {u"B4 sheet, 250- by 354-millimeters", 12, kd_detail::Mm(250), kd_detail::Mm(354)},
    {u"B5 sheet, 182- by 257-millimeter paper", 13, kd_detail::Mm(182), kd_detail::Mm(257)},
    {u"Folio, 8 1/2- by 13-inch paper", 14, 8.5, 13.0},
    {u"Quarto, 215- by 275-millimeter paper", 15, kd_detail::Mm(215), kd_detail::Mm(275)},
    {u"10- by 14-inch sheet", 16, 10.0, 14.0},
    {u"11- by 17-inch sheet", 17, 11.0, 17.0},
    {u"Note, 8 1/2- by 11-inches", 18, 8.5, 11.0},
    {u"#9 Envelope, 3 7/8- by 8 7/8-inches", 19, 3.875, 8.875},
    {u"#10 Envelope, 4 1/8- by 9 1/2-inches", 20, 4.125, 9.5},
    {u"#11 Envelope, 4 1/2- by 10 3/8-inches", 21, 4.5, 10.375},
    {u"#12 Envelope, 4 3/4- by 11-inches", 22, 4.75, 11.0},
    {u"#14 Envelope, 5- by 11 1/2-inches", 23, 5.0, 11.5},
    {u"DL Envelope, 110- by 220-millimeters", 27, kd_detail::Mm(110), kd_detail::Mm(220)},
    {u"C5 Envelope, 162- by 229-millimeters", 28, kd_detail::Mm(162), kd_detail::Mm(229)},
    {u"C3 Envelope,  324- by 458-millimeters", 29, kd_detail::Mm(324), kd_detail::Mm(458)},
    {u"C4 Envelope,  229- by 324-millimeters", 30, kd_detail::Mm(229), kd_detail::Mm(324)},
    {u"C6 Envelope,  114- by 162-millimeters", 31, kd_detail::Mm(114), kd_detail::Mm(162)},
    {u"C65 Envelope, 114- by 229-millimeters", 32, kd_detail::Mm(114), kd_detail::Mm(229)},
    {u"B4 Envelope,  250- by 353-millimeters", 33, kd_detail::Mm(250), kd_detail::Mm(353)},
    {u"B5 Envelope,  176- by 250-millimeters", 34, kd_detail::Mm(176), kd_detail::Mm(250)},
    {u"B6 Envelope,  176- by 125-millimeters", 35, kd_detail::Mm(176), kd_detail::Mm(125)},
    {u"Italy Envelope, 110- by 230-millimeters", 36, kd_detail::Mm(110), kd_detail::Mm(230)},
    {u"Monarch Envelope, 3 7/8- by 7 1/2-inches", 37, 3.875, 7.5},
    {u"6 3/4 Envelope, 3 5/8- by 6 1/2-inches", 38, 3.626, 6.5},
    {u"US Std Fanfold, 14 7/8- by 11-inches", 39, 14.875, 12.0},
    {u"German Std Fanfold, 8 1/2- by 12-inches", 40, 8.5, 12.0},
    {u"German Legal Fanfold, 8 1/2- by 13-inches", 41, 8.5, 13.0},
}};

// The first table row for PaperSize, or null when the table has none.
const TPaperSizeName* FindPaperSizeName(TZephraPaperSize PaperSize);
