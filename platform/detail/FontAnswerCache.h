#pragma once
// fontconfig's answers for the standard faces, kept per user between runs.
//
// Loading fontconfig's configuration costs more than rendering a short
// report, and nearly every report asks only for Arial, Times New Roman or
// Courier New. The first process that asks fontconfig for one of them writes
// its answers for all of them (file, face index, kind of match) to
// $XDG_CACHE_HOME/kalendo/standard-faces (~/.cache when unset), with the size
// and modification time of everything fontconfig read to give them: its
// configuration files and folders, its font folders, the user's own
// configuration and font folders, and the chosen files; and with the
// variables that steer fontconfig (FONTCONFIG_*, the language). A later
// process takes an answer from there only while all of these are unchanged,
// and asks fontconfig otherwise, so the answer is fontconfig's own either
// way: a font package installed or removed changes a font folder and sends
// the next request to fontconfig again. The cache is an optimisation only:
// a file that cannot be read or written is as if there were none. The
// library itself holds no path and no time of the machine that built it.
#include <cstdint>
#include <optional>
#include <string>

#include "detail/FontConfigMatch.h"

namespace kdfont {

// The file the answers are kept in; empty when neither XDG_CACHE_HOME nor
// HOME is set.
std::string AnswerCachePath();

// Whether the request is one the cache keeps: a standard family, normal or
// bold, upright or italic, in the ANSI or default character set, at default,
// fixed or variable pitch. `family` is folded to ASCII lower case.
bool IsCachedRequest(const std::string& family, int weight, std::uint8_t charSet, std::uint8_t pitch);

// The kept answer to a cached request, while the cache holds; judged once per
// process, when first asked. Not thread-safe: the font services call it under
// their lock.
std::optional<TFontConfigAnswer> CachedAnswer(const std::string& family, int weight, bool italic, std::uint8_t charSet,
                                              std::uint8_t pitch);

// Asks `fc` every cached request and writes the answers with their stamps,
// replacing the file in one step; does nothing after the first call in a
// process, or when the cache held.
void WriteAnswerCache(const TFontConfigLibrary& fc);

}  // namespace kdfont
