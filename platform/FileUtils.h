#pragma once
// File names and temporary files of the platform layer.
//
// Paths are engine strings (UTF-16) holding UTF-8 file-system names once
// converted; the path delimiter is "/". The name helpers only look at the
// text and never touch the file system.
#include "SysUtils.h"

// The system's temporary folder: $TMPDIR when set and non-empty, else "/tmp";
// always with a trailing "/".
String GetTempDirectory();

// Creates a new, empty file in `folder` whose name starts with `prefix` (at
// most its first three characters, as the platform's temp-name service does)
// and returns its full name. The file is created exclusively, so the name is
// reserved for the caller, who deletes it when done. An empty `folder` means
// the temporary folder. Raises EFCreateError naming the folder on failure.
String CreateTempFile(const String& folder, const String& prefix);

// A file written in full before it takes its name: CreatePartFile creates a
// new, empty file beside `fileName` (its name plus ".part" and the process
// id, with the permissions a plain create gives) and returns its name, after
// removing the part files of `fileName` whose process is gone; ReplaceFile
// then flushes it to disk and renames it over `fileName` in one step, so a
// reader never sees half a file and a failed write leaves an earlier file as
// it was. Both raise EFCreateError "Cannot create file \"%s\". %s" naming
// `fileName`.
String CreatePartFile(const String& fileName);
void ReplaceFile(const String& partName, const String& fileName);

// For command-line tools: SIGINT and SIGTERM delete every part file that is
// still open (created, and neither replaced nor deleted) and then end the
// process as the signal would have. Part files are tracked in a fixed table of
// 16, so that the handler does nothing but unlink; one beyond that is not
// deleted by a signal.
void RemovePartFilesOnSignal();

// True when `fileName` names an existing file that is not a folder.
bool FileExists(const String& fileName);
// Removes the file; false when it could not be removed (missing, a folder, no
// permission).
bool DeleteFile(const String& fileName);

// "dir/sub/name.ext" -> "dir/sub/" (empty without a delimiter).
String ExtractFilePath(const String& fileName);
// "dir/sub/name.ext" -> "name.ext".
String ExtractFileName(const String& fileName);
// "dir/sub/name.ext" -> ".ext": from the last "." of the name part, empty
// when the name part has none.
String ExtractFileExt(const String& fileName);
// Replaces the extension of the name part by `extension` (which carries its
// own "."), or appends it when there is none.
String ChangeFileExt(const String& fileName, const String& extension);
// Appends "/" unless the text already ends with one; "" stays "".
String IncludeTrailingPathDelimiter(const String& path);
