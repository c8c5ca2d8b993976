#pragma once
// Copy and delete measured in characters rather than UTF-16 code units. A
// character is what the platform's next-character step treats as one: a
// surrogate pair, or a base letter with its combining marks, counts once.
// Indices are 1-based.
#include "SysUtils.h"

// Skips Index - 1 characters (stopping at the end), then takes up to Count
// characters. An empty S or an Index past the end gives the empty string;
// an Index below 1 starts at the beginning, a Count below 1 takes nothing.
String MBCSCopy(const String& S, int Index, int Count);

// S becomes MBCSCopy(S, 1, Index - 1) followed by what remains after
// skipping Count characters from character Index. Unchanged when S is empty
// or Index lies past its end.
void MBCSDelete(String& S, int Index, int Count);
