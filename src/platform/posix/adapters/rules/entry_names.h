#pragma once
// Entry names as they come out of an archive, turned into safe UTF-8 names under the destination.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace navul::adapters {

bool IsAscii(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

// The name bytes of an entry as UTF-8 in NFC. Names flagged as UTF-8 (and ZIP names with a Unicode
// path field) reach us as UTF-8 already, libarchive having converted them; any other name is taken
// as UTF-8 when it is valid UTF-8 and as CP932 otherwise, which is what Japanese Windows tools write.
// Bytes that are neither become '_'.
std::string DecodeEntryName(std::string_view raw);

// Where an archive format comes from, which decides the encodings its names most likely have:
// ZIP, LZH, CAB and RAR were written on Japanese Windows (CP932) far more often than anywhere else,
// tar on Unix systems, where older Japanese names are EUC-JP. A ZIP without the UTF-8 flag from DOS
// and Western Windows has its names in the format's own DOS code pages (CP437, CP850).
enum class NameOrigin { Windows, Zip, Unix };

// The one encoding (an iconv name) of an archive's names that are not UTF-8, decided from all of
// them together (names: the raw bytes of each such name) by a character set detector (uchardet),
// among CP932, EUC-JP, GB18030, Big5, CP949, KOI8-R, CP866, CP1251, CP1252 and, for ZIP, CP437 and
// CP850. An encoding must read every name. The origin's Japanese encodings (CP932 then EUC-JP for
// Windows and ZIP, EUC-JP then CP932 for Unix) win when the detector has no such answer or too
// little text to overrule them, unless the detector's script reads the names plainly and the
// Japanese reading plainly is not Japanese: Latin-1 letters in words of one case against a
// character alone among Latin letters ("Espa､a" for España), Cyrillic words of one case against
// mostly rare kanji ("頏蝸續" for ПРИВЕТ). Empty when nothing reads them all, which leaves each
// name to DecodeEntryName.
std::string DecideNameEncoding(const std::vector<std::string>& names, NameOrigin origin);

// As DecodeEntryName, with encoding (from DecideNameEncoding) in place of CP932 for names that are
// not UTF-8; a name that is not valid in encoding, or an empty encoding, gets DecodeEntryName's rule.
// encodingFirst, for an archive that cannot mark a name as UTF-8: a name valid in both is read in
// encoding too, unless it is plainly UTF-8 (it holds a character of three or more bytes).
std::string DecodeEntryName(std::string_view raw, const std::string& encoding, bool encodingFirst = false);

// libarchive's reader of LZH level-0 headers turns every '\' into '/', also a '\' that is the
// second byte of a double-byte character (ソ, 表 in CP932); this puts those back, reading bytes
// as encoding does (CP932 for an empty one). A '/' can never be such a second byte.
std::string RestoreTrailBackslashes(std::string_view bytes, const std::string& encoding);

// Composes decomposed sequences (kana with U+3099/U+309A, Latin with combining marks, ...).
std::string ToNfc(std::string_view utf8);

// Splits a name at '/' and '\' (archives from Windows use either) into the components of a path
// below the destination; "." and empty components are dropped ("./" gives no part at all). False
// for an empty or absolute name, a drive name, or any ".." component: such a name could reach
// outside the destination.
bool SplitSafeName(std::string_view name, std::vector<std::string>& parts);

// True when a symbolic link at depth linkDepth (its number of parent folders below the
// destination) with this target stays inside the destination, whatever other links there are:
// the target is relative, its ".." parts all come first and climb no higher than the destination.
// Together with never following links while writing, no chain of such links leads outside.
bool LinkTargetStaysInside(std::size_t linkDepth, std::string_view target);

}  // namespace navul::adapters
