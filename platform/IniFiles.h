#pragma once
// Settings files in the Windows INI format ("[Section]" lines followed by
// "Key=Value" lines), read and written the way the Windows private-profile
// services do.
//
// Reading rules:
// - Section and key names are matched without regard to ASCII case; blanks
//   around names and values are ignored. When a section or a key occurs twice,
//   the first one counts (a duplicate section is never seen at all).
// - Lines that are neither a section header nor hold a "=" are kept but never
//   read: comments (";"), blank lines, lines before the first section.
// - A value enclosed in one pair of matching single or double quotes is
//   returned without them, so blanks inside the quotes survive.
// - A value is returned as at most 2047 UTF-16 characters (the service reads
//   into a 2048-character buffer); a cut never splits a surrogate pair.
// - A file that is missing or cannot be read gives the defaults.
//
// Writing rules:
// - Each write rewrites the file at once. Every other line, comments, blank
//   lines and line ends included, is kept byte for byte; new lines use the
//   line end the file already uses (CR LF in a new file).
// - A value that reading would change (surrounding blanks, or enclosed in
//   matching quotes) is written inside double quotes, so that it reads back
//   exactly as written.
// - The new content goes to a file beside the old one which is flushed to the
//   disk and then renamed over it: a crash or a full disk never leaves a
//   truncated settings file. A symbolic link is followed, not replaced.
// - A write the system refuses raises EIniFileException
//   "Unable to write to <path>" carrying the system's errno. What the format cannot hold raises
//   EIniFileException "... cannot be stored in <path>" and leaves the file
//   untouched: a line break in a name or value, "=" in a key or a key that
//   starts with "[" or ";", "]" in a section name.
//
// Encoding: UTF-8, with or without a byte-order mark. A file that starts with
// a UTF-16 byte-order mark (little or big endian) is read as UTF-16 and
// written back in the same form. Invalid UTF-8 reads as U+FFFD and the bytes
// of lines that are not rewritten stay as they were.
#include "Classes.h"
#include "SysUtils.h"

class EIniFileException : public Exception {
 public:
  using Exception::Exception;
  EIniFileException(String message, int systemError) : Exception(std::move(message)), FSystemError(systemError) {}
  // Why a write was refused, as an errno value for the caller to name the
  // cause (EISDIR for a folder where the file should be); 0 when the system
  // gave no cause (a special file in the file's place, or a refusal of the
  // format).
  int SystemError() const { return FSystemError; }

 private:
  int FSystemError = 0;
};

// The operations every settings file offers. Integers and Booleans are stored
// as texts: integers read as decimal, "$" hex or "0x"/"0X" hex, anything else
// giving the default; a Boolean is an integer that is not 0, written "1"/"0".
class TCustomIniFile : public TObject {
 public:
  explicit TCustomIniFile(String fileName) : FFileName(std::move(fileName)) {}
  const String& GetFileName() const { return FFileName; }

  virtual String ReadString(const String& section, const String& ident, const String& defaultValue) const = 0;
  virtual void WriteString(const String& section, const String& ident, const String& value) = 0;
  // Replaces the contents of `strings` with the keys of `section`, in file order.
  virtual void ReadSection(const String& section, TStringList& strings) const = 0;
  // Replaces the contents of `strings` with the section names, in file order.
  virtual void ReadSections(TStringList& strings) const = 0;
  // Removes every occurrence of the section with all its lines.
  virtual void EraseSection(const String& section) = 0;
  // Removes the key (and any duplicates of it) from the section.
  virtual void DeleteKey(const String& section, const String& ident) = 0;

  int ReadInteger(const String& section, const String& ident, int defaultValue) const;
  void WriteInteger(const String& section, const String& ident, int value);
  bool ReadBool(const String& section, const String& ident, bool defaultValue) const;
  void WriteBool(const String& section, const String& ident, bool value);
  // True when a "[section]" header is present, even without keys.
  bool SectionExists(const String& section) const;
  // True when the section holds a "key=" line for `ident`.
  bool ValueExists(const String& section, const String& ident) const;

 private:
  String FFileName;
};

// A settings file on disk. The file is opened for each operation and never
// held open, so other programs may change it between calls.
class TIniFile : public TCustomIniFile {
 public:
  explicit TIniFile(String fileName) : TCustomIniFile(std::move(fileName)) {}

  String ReadString(const String& section, const String& ident, const String& defaultValue) const override;
  void WriteString(const String& section, const String& ident, const String& value) override;
  void ReadSection(const String& section, TStringList& strings) const override;
  void ReadSections(TStringList& strings) const override;
  void EraseSection(const String& section) override;
  void DeleteKey(const String& section, const String& ident) override;
};
