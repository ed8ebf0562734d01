#include "platform/posix/adapters/rules/entry_names.h"

#include <iconv.h>
#include <uchardet.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <type_traits>
#include <utility>

namespace navul::adapters {

namespace {

std::string FromUtf16(const std::u16string& text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strToUTF8(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, &length, text.data(), static_cast<std::int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  return out;
}

std::u16string Normalized(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return text;
  const auto size = static_cast<std::int32_t>(text.size());
  if (unorm2_isNormalized(nfc, text.data(), size, &status) && U_SUCCESS(status)) return text;
  status = U_ZERO_ERROR;
  // NFC never grows a text by more than three times.
  std::u16string out(text.size() * 3 + 1, u'\0');
  const std::int32_t length =
      unorm2_normalize(nfc, text.data(), size, out.data(), static_cast<std::int32_t>(out.size()), &status);
  if (U_FAILURE(status)) return text;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out(utf8.size(), u'\0');
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8(out.data(), static_cast<std::int32_t>(out.size()), &length, utf8.data(),
                static_cast<std::int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// A character a name may hold: assigned, and not of the private-use areas.
bool Assigned(UChar32 c) {
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return (type != U_PRIVATE_USE_CHAR && type != U_UNASSIGNED) || U_IS_SURROGATE(c);
}

std::u16string Cp932ToUtf16(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open("windows-31j", &status));
  if (U_FAILURE(status) || !converter) {
    std::u16string fallback;
    for (char c : bytes) fallback += static_cast<unsigned char>(c) < 0x80 ? static_cast<char16_t>(c) : u'_';
    return fallback;
  }
  std::u16string out(bytes.size() + 1, u'\0');
  const std::int32_t length = ucnv_toUChars(converter.get(), out.data(), static_cast<std::int32_t>(out.size()),
                                            bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  // The converter stands U+001A in for bytes that form no character; a user-defined character (the
  // private-use area) means nothing on another machine.
  for (char16_t& c : out) {
    if (c == u'\x1A' || c == u'\uFFFD' || !Assigned(c)) c = u'_';
  }
  return out;
}

// How much text the detector needs before its answer counts against a Japanese encoding that
// reads the names as well. Its Cyrillic answers come from letter frequencies and hold from a few
// words on (bytes outside ASCII). Between the double-byte encodings, whose bytes look alike, and
// for its Latin answer, which is what it says when nothing else fits, it needs many different
// characters (pairs of bytes outside ASCII): a thousand names that all begin with the same two
// kanji tell no more than one.
constexpr std::size_t kSureBytes = 16;
constexpr std::size_t kSureCharactersAgainstJapanese = 32;
// Against a Japanese reading of mostly rare kanji, Cyrillic words of one case count from as many
// letters as one short word has: one or two such kanji are still names of their own.
constexpr std::size_t kFewestCyrillicLetters = 6;

// The detector's names of the encodings decided among, and the iconv name for each. Its Latin
// answers below choose among the Latin pages; any other answer (other code pages, 7-bit encodings)
// counts as no answer.
struct Detected {
  std::string_view detector;
  const char* encoding;
};
constexpr std::array<Detected, 10> kDetected{{
    {"SHIFT_JIS", "CP932"},
    {"EUC-JP", "EUC-JP"},
    {"GB18030", "GB18030"},
    {"GB2312", "GB18030"},
    {"BIG5", "BIG5"},
    {"EUC-KR", "CP949"},
    {"UHC", "CP949"},
    {"KOI8-R", "KOI8-R"},
    {"IBM866", "CP866"},
    {"WINDOWS-1251", "CP1251"},
}};

// Its answers for text of Latin letters. Which page it names says little on names: for CP437 and
// CP850, which it does not know, it answers Central European, Baltic or even Vietnamese pages.
constexpr std::array<std::string_view, 17> kLatinAnswers{
    "WINDOWS-1252", "ISO-8859-1",  "ISO-8859-15", "WINDOWS-1250",      "WINDOWS-1254", "WINDOWS-1257",
    "WINDOWS-1258", "ISO-8859-2",  "ISO-8859-3",  "ISO-8859-4",        "ISO-8859-9",   "ISO-8859-10",
    "ISO-8859-13",  "ISO-8859-16", "IBM852",      "MAC-CENTRALEUROPE", "VISCII"};
// The first three, its answers for CP1252 itself.
constexpr std::size_t kWesternAnswers = 3;

// Its answers for the double-byte encodings of East Asia.
constexpr std::array<std::string_view, 7> kEastAsianAnswers{"SHIFT_JIS", "EUC-JP", "GB18030", "GB2312",
                                                            "BIG5",      "EUC-KR", "UHC"};

struct DetectorDelete {
  void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

// The detector's answer as it names it; empty for none.
std::string Detect(std::string_view text) {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorDelete> detector(uchardet_new());
  if (!detector || uchardet_handle_data(detector.get(), text.data(), text.size()) != 0) return {};
  uchardet_data_end(detector.get());
  const char* answer = uchardet_get_charset(detector.get());
  return answer != nullptr ? answer : "";
}

const char* Listed(std::string_view answer) {
  for (const Detected& known : kDetected) {
    if (known.detector == answer) return known.encoding;
  }
  return nullptr;
}

template <std::size_t N>
bool Among(std::string_view answer, const std::array<std::string_view, N>& answers, std::size_t count = N) {
  return std::find(answers.begin(), answers.begin() + count, answer) != answers.begin() + count;
}

// Opening a converter costs more than converting a name: each thread keeps those it opened.
class Converters {
 public:
  Converters() = default;
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
  ~Converters() {
    for (auto& [name, converter] : open_) {
      if (converter != kNone) iconv_close(converter);
    }
  }
  iconv_t Get(const char* to, const char* from) {
    const std::string key = std::string(to) + '<' + from;
    for (auto& [name, converter] : open_) {
      if (name == key) return converter;
    }
    open_.emplace_back(key, iconv_open(to, from));
    return open_.back().second;
  }
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

 private:
  std::vector<std::pair<std::string, iconv_t>> open_;
};

thread_local Converters converters;

// bytes converted by converter, or false when any of them has no place in the other encoding.
bool Convert(iconv_t converter, std::string_view bytes, std::string& out) {
  if (converter == Converters::kNone) return false;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  // No character of these encodings takes more than four bytes in UTF-8 for each byte it has.
  out.assign(bytes.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  const bool converted = iconv(converter, &in, &inLeft, &to, &toLeft) != static_cast<std::size_t>(-1) &&
                         iconv(converter, nullptr, nullptr, &to, &toLeft) != static_cast<std::size_t>(-1) &&
                         inLeft == 0;
  out.resize(out.size() - toLeft);
  return converted;
}

// bytes in encoding as UTF-8, or false when any byte of it is not a character there.
bool ConvertStrictly(std::string_view bytes, const char* encoding, std::string& out) {
  if (!Convert(converters.Get("UTF-8", encoding), bytes, out)) return false;
  if (out.find('\0') != std::string::npos || !IsValidUtf8(out)) return false;
  // Some converters pass bytes they have no character for as C1 controls (glibc's EUC-JP does so
  // with 0x80..0x9F): no name has those.
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] == '\xC2' && static_cast<unsigned char>(out[i + 1]) <= 0x9F) return false;
  }
  // Nor a character that is user-defined or not assigned: such a reading is the wrong encoding.
  for (std::int32_t at = 0, length = static_cast<std::int32_t>(out.size()); at < length;) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(out.data()), at, length, c);
    if (c < 0 || !Assigned(c)) return false;
  }
  return true;
}

bool DecodesAll(const std::vector<std::string>& names, const char* encoding) {
  std::string ignored;
  for (const std::string& name : names) {
    if (!ConvertStrictly(name, encoding, ignored)) return false;
  }
  return true;
}

bool IsLeadByte(unsigned char c, std::string_view encoding) {
  if (encoding.empty() || encoding == "CP932") return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
  if (encoding == "GB18030" || encoding == "BIG5" || encoding == "CP949") return c >= 0x81 && c <= 0xFE;
  return false;  // EUC-JP's second bytes are all above 0xA0; the others are single-byte
}

// The characters of a UTF-8 text.
std::u32string CodePoints(std::string_view utf8) {
  std::u32string out;
  for (std::int32_t at = 0, length = static_cast<std::int32_t>(utf8.size()); at < length;) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(utf8.data()), at, length, c);
    out += static_cast<char32_t>(c < 0 ? 0xFFFD : c);
  }
  return out;
}

// Every name read in encoding, or nothing when one of them is not valid there.
std::vector<std::u32string> Readings(const std::vector<std::string>& names, const char* encoding) {
  std::vector<std::u32string> readings;
  std::string utf8;
  for (const std::string& name : names) {
    if (!ConvertStrictly(name, encoding, utf8)) return {};
    readings.push_back(CodePoints(utf8));
  }
  return readings;
}

bool IsAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// Small, capital, or neither (ß, which has no capital in these pages, and letters without case).
int CaseOf(char32_t c) {
  if (u_isULowercase(static_cast<UChar32>(c)) && c != U'ß') return 1;
  if (u_isUUppercase(static_cast<UChar32>(c))) return 2;
  return 0;
}

// The words (runs of letters) of text holding a letter beyond ASCII are each all small, all capital
// or capitalised, as words are written: "Hôtel", "ÄÖÜ", "привет", "ПРИВЕТ", but not "SÆo" or "CafВ".
bool WordsOfOneCase(const std::u32string& text) {
  for (std::size_t start = 0; start < text.size();) {
    if (!u_isalpha(static_cast<UChar32>(text[start]))) {
      ++start;
      continue;
    }
    std::size_t end = start;
    bool beyondAscii = false;
    while (end < text.size() && u_isalpha(static_cast<UChar32>(text[end]))) beyondAscii |= text[end++] >= 0x80;
    if (beyondAscii) {
      bool small = false;
      bool capitalAfterFirst = false;
      for (std::size_t i = start; i < end; ++i) {
        const int letterCase = CaseOf(text[i]);
        small |= letterCase == 1;
        capitalAfterFirst |= letterCase == 2 && i > start;
      }
      if (small && capitalAfterFirst) return false;
    }
    start = end;
  }
  return true;
}

bool IsVowel(char32_t c) {
  const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return std::u32string_view(U"aeiouyäöü").find(lower) != std::u32string_view::npos;
}

// A letter beyond ASCII as Western names have it. Where two Latin pages read the same byte as
// letters, the rarer one stands where the other belongs: ß is read for á (E1 in CP1252, CP437 and
// CP850), so it counts only after a vowel or the i of ei and ai, as in German; õ for ä only before
// an e, as in Portuguese; the Icelandic letters and ý not at all.
bool WesternLetter(const std::u32string& text, std::size_t i) {
  const char32_t c = text[i];
  const char32_t before = i > 0 ? text[i - 1] : 0;
  // ¡ and ¿ begin a phrase, ª and º end a number (1ª, nº).
  if (c == U'¡' || c == U'¿') return !u_isalpha(static_cast<UChar32>(before));
  const bool endsWord = i + 1 == text.size() || !u_isalpha(static_cast<UChar32>(text[i + 1]));
  if (c == U'ª' || c == U'º')
    return endsWord && (u_isdigit(static_cast<UChar32>(before)) || before == U'n' || before == U'N');
  if (c < 0xC0 || c > 0xFF || c == U'×' || c == U'÷') return false;
  const char32_t after = i + 1 < text.size() ? static_cast<char32_t>(u_tolower(static_cast<UChar32>(text[i + 1]))) : 0;
  switch (c) {
    case U'ß': {
      const char32_t twoBefore = i > 1 ? static_cast<char32_t>(u_tolower(static_cast<UChar32>(text[i - 2]))) : 0;
      const bool diphthong = (before == U'i' || before == U'I') && (twoBefore == U'e' || twoBefore == U'a');
      return diphthong || (IsVowel(before) && before != U'i' && before != U'I');
    }
    case U'õ':
    case U'Õ':
      return after == U'e';
    case U'ð':
    case U'Ð':
    case U'þ':
    case U'Þ':
    case U'ý':
    case U'Ý':
      return false;
    default:
      return true;
  }
}

// Names in a Latin page as Western names are written: every character beyond ASCII a letter of
// Latin-1 (or ¡ ¿ ª º), in words of one case. Where the page is not the names' own, box drawing,
// Greek, typographic signs or a capital among small letters come out instead.
bool PlainlyLatin(const std::vector<std::u32string>& readings) {
  for (const std::u32string& text : readings) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] >= 0x80 && !WesternLetter(text, i)) return false;
    }
    if (!WordsOfOneCase(text)) return false;
  }
  return true;
}

// A Japanese reading that plainly is not Japanese, as a Latin page's letters in words read as CP932
// or EUC-JP give: a character alone between two ASCII letters, of one byte or of a byte and the
// letter after it ("Espa､a" for España in CP437, "Caf駸" for Cafés in CP1252), or a full-width
// Latin letter or half-width punctuation alone beside an ASCII letter ("mondanitＴ" for mondanités;
// "ＣＭnew" is Japanese). Kanji of the first level do not count there ("a組new", but so also "H鍍el"
// for Hôtel): Japanese names have them between ASCII words. Nor do kanji of two bytes beyond ASCII,
// which Latin names seldom have side by side.
bool PlainlyNotJapanese(const std::vector<std::string>& names, const char* encoding) {
  const bool euc = std::string_view(encoding) == "EUC-JP";
  const auto letter = [](char c) { return IsAsciiLetter(static_cast<unsigned char>(c)); };
  for (const std::string& name : names) {
    bool afterLetter = false;  // the character before is an ASCII letter
    for (std::size_t i = 0; i < name.size();) {
      const auto c = static_cast<unsigned char>(name[i]);
      std::size_t length = 1;
      if (euc) {
        length = c < 0x80 ? 1 : c == 0x8F ? 3 : 2;
      } else if ((c >= 0x81 && c <= 0x9F) || c >= 0xE0) {
        length = 2;
      }
      const bool commonKanji = euc ? c >= 0xB0 && c < 0xD0 : c >= 0x88 && c <= 0x98;
      const bool alone =
          c >= 0x80 && !commonKanji && (length == 1 || (length == 2 && i + 1 < name.size() && letter(name[i + 1])));
      if (alone && afterLetter && i + length < name.size() && letter(name[i + length])) return true;
      afterLetter = c < 0x80 && letter(name[i]);
      i += length;
    }
  }
  for (const std::u32string& text : Readings(names, encoding)) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char32_t c = text[i];
      const bool fullWidthLetter = (c >= U'Ａ' && c <= U'Ｚ') || (c >= U'ａ' && c <= U'ｚ');
      const bool halfWidthPunctuation = c >= U'｡' && c <= U'･';
      const char32_t before = i > 0 ? text[i - 1] : 0;
      const char32_t after = i + 1 < text.size() ? text[i + 1] : 0;
      if ((fullWidthLetter || halfWidthPunctuation) && before < 0x80 && after < 0x80 &&
          (IsAsciiLetter(before) || IsAsciiLetter(after))) {
        return true;
      }
    }
  }
  return false;
}

// Every character beyond ASCII a Cyrillic letter, in words of one case.
bool PlainlyCyrillic(const std::vector<std::u32string>& readings) {
  for (const std::u32string& text : readings) {
    for (char32_t c : text) {
      UErrorCode status = U_ZERO_ERROR;
      const auto cp = static_cast<UChar32>(c);
      if (c >= 0x80 && (!u_isalpha(cp) || uscript_getScript(cp, &status) != USCRIPT_CYRILLIC)) return false;
    }
    if (!WordsOfOneCase(text)) return false;
  }
  return true;
}

// Whether at least half the characters beyond ASCII of the names in a Japanese encoding are kanji
// of the second JIS level or beyond, which few names have, but which Cyrillic letters of one case
// read in those encodings give ("頏蝸續" for ПРИВЕТ in KOI8-R). Names read as CP932 or EUC-JP only.
bool MostlyRareKanji(const std::vector<std::string>& names, std::string_view encoding) {
  const bool euc = encoding == "EUC-JP";
  std::size_t characters = 0;
  std::size_t rare = 0;
  for (const std::string& name : names) {
    for (std::size_t i = 0; i < name.size(); ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (c < 0x80) continue;
      ++characters;
      if (euc) {
        // 0x8E: a half-width kana; 0x8F: JIS X 0212, three bytes; rows from 0xD0 on: the second level.
        rare += c == 0x8F || c >= 0xD0 ? 1 : 0;
        i += c == 0x8F ? 2 : 1;
      } else if ((c >= 0x81 && c <= 0x9F) || c >= 0xE0) {
        // The second level begins at 0x989F; above it, extensions and user-defined characters.
        const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        rare += (c << 8 | next) >= 0x989F ? 1 : 0;
        ++i;
      }
    }
  }
  return characters > 0 && rare * 2 >= characters;
}

// The single-byte Cyrillic pages, with the detector's name for each.
constexpr std::array<Detected, 3> kCyrillic{{{"KOI8-R", "KOI8-R"}, {"WINDOWS-1251", "CP1251"}, {"IBM866", "CP866"}}};

// On a few words, and on capitals, the detector often answers another script (ISO-8859-8 for
// "привет ПРИВЕТ" in KOI8-R); the same words in small letters it knows. The one Cyrillic page that
// reads every name as Cyrillic words of one case, and that the detector names for their small
// letters in it; nullptr when none or more than one.
const char* CyrillicOfSmallLetters(const std::vector<std::string>& names) {
  const char* found = nullptr;
  for (const Detected& page : kCyrillic) {
    const std::vector<std::u32string> readings = Readings(names, page.encoding);
    if (readings.empty() || !PlainlyCyrillic(readings)) continue;
    std::string text;
    std::string utf8;
    std::string bytes;
    for (const std::string& name : names) {
      ConvertStrictly(name, page.encoding, utf8);
      const std::u16string wide = Utf8ToUtf16(utf8);
      std::u16string lower(wide.size() * 2 + 1, u'\0');
      UErrorCode status = U_ZERO_ERROR;
      const std::int32_t length = u_strToLower(lower.data(), static_cast<std::int32_t>(lower.size()), wide.data(),
                                               static_cast<std::int32_t>(wide.size()), "", &status);
      if (U_FAILURE(status)) return nullptr;
      lower.resize(static_cast<std::size_t>(length));
      if (!Convert(converters.Get(page.encoding, "UTF-8"), FromUtf16(lower), bytes)) return nullptr;
      text += bytes;
      text += '\n';
    }
    if (Detect(text) != page.detector) continue;
    if (found != nullptr) return nullptr;
    found = page.encoding;
  }
  return found;
}

// Among the Latin pages that read every name (CP1252; for ZIP, CP437 and CP850 first, unless the
// detector named CP1252 itself), the first whose reading is plainly Latin; else CP1252 when the
// detector named it (plain is then false), else nullptr.
const char* LatinPage(const std::vector<std::string>& names, bool zip, bool western, bool& plain) {
  std::array<const char*, 3> pages{"CP1252", "CP437", "CP850"};
  if (zip && !western) pages = {"CP437", "CP850", "CP1252"};
  for (const char* page : pages) {
    if (!zip && std::string_view(page) != "CP1252") continue;
    const std::vector<std::u32string> readings = Readings(names, page);
    if (!readings.empty() && PlainlyLatin(readings)) {
      plain = true;
      return page;
    }
  }
  plain = false;
  return western && DecodesAll(names, "CP1252") ? "CP1252" : nullptr;
}

}  // namespace

bool IsAscii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, min = 0x80, code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, min = 0x800, code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, min = 0x10000, code = c & 0x07u;
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto t = static_cast<unsigned char>(bytes[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      code = (code << 6) | (t & 0x3Fu);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string ToNfc(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  const std::u16string wide = Utf8ToUtf16(utf8);
  if (wide.empty()) return std::string(utf8);
  return FromUtf16(Normalized(wide));
}

std::string DecodeEntryName(std::string_view raw) {
  if (IsAscii(raw)) return std::string(raw);
  if (IsValidUtf8(raw)) return ToNfc(raw);
  return FromUtf16(Normalized(Cp932ToUtf16(raw)));
}

std::string DecideNameEncoding(const std::vector<std::string>& names, NameOrigin origin) {
  if (names.empty()) return {};
  std::string text;
  std::size_t high = 0;
  std::set<std::pair<unsigned char, unsigned char>> characters;
  for (const std::string& name : names) {
    text += name;
    text += '\n';
    for (std::size_t i = 0; i < name.size(); ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (c < 0x80) continue;
      ++high;
      const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[++i]) : 0;
      high += next >= 0x80 ? 1 : 0;
      characters.emplace(c, next);
    }
  }
  const std::string answer = Detect(text);
  const char* detected = Listed(answer);
  if (detected != nullptr && !DecodesAll(names, detected)) detected = nullptr;
  // Whether the detected encoding's reading is plainly of its script, which can hold against a
  // Japanese reading that plainly is not Japanese.
  bool plain = false;
  if (detected == nullptr && !Among(answer, kEastAsianAnswers) && !Among(answer, kLatinAnswers, kWesternAnswers)) {
    detected = CyrillicOfSmallLetters(names);
    plain = detected != nullptr;
  }
  if (detected == nullptr && Among(answer, kLatinAnswers)) {
    detected = LatinPage(names, origin == NameOrigin::Zip, Among(answer, kLatinAnswers, kWesternAnswers), plain);
  }
  const std::array<const char*, 2> japanese = origin != NameOrigin::Unix
                                                  ? std::array<const char*, 2>{"CP932", "EUC-JP"}
                                                  : std::array<const char*, 2>{"EUC-JP", "CP932"};
  const char* preferred = nullptr;
  bool firstChoice = false;
  for (const char* encoding : japanese) {
    if (DecodesAll(names, encoding)) {
      preferred = encoding;
      firstChoice = encoding == japanese[0];
      break;
    }
  }
  if (detected == nullptr) return preferred != nullptr ? preferred : "";
  if (preferred == nullptr || std::string_view(detected) == preferred) return detected;
  const std::string_view d = detected;
  const bool cyrillic = d == "KOI8-R" || d == "CP866" || d == "CP1251";
  const bool latin = d == "CP1252" || d == "CP437" || d == "CP850";
  if (cyrillic && high >= kFewestCyrillicLetters && (plain || PlainlyCyrillic(Readings(names, detected))) &&
      MostlyRareKanji(names, preferred)) {
    return detected;
  }
  if (latin && plain && PlainlyNotJapanese(names, preferred)) return detected;
  // The origin's own Japanese encoding holds against all but a sure answer; the other one (EUC-JP in
  // a ZIP, CP932 in a tar) only against the detector's Latin guess.
  const bool strong = !cyrillic && (firstChoice || latin);
  const bool sure = strong ? characters.size() >= kSureCharactersAgainstJapanese : high >= kSureBytes;
  return sure ? detected : preferred;
}

std::string DecodeEntryName(std::string_view raw, const std::string& encoding, bool encodingFirst) {
  if (encoding.empty() || IsAscii(raw)) return DecodeEntryName(raw);
  // A character of three or more bytes is what UTF-8 names are made of; a legacy reading of one
  // that two-byte sequences happen to make (表 in EUC-JP reads as "ɽ") is not.
  const bool plainlyUtf8 = IsValidUtf8(raw) && (!encodingFirst || std::any_of(raw.begin(), raw.end(), [](char c) {
                             return static_cast<unsigned char>(c) >= 0xE0;
                           }));
  if (plainlyUtf8) return DecodeEntryName(raw);
  std::string converted;
  if (!ConvertStrictly(raw, encoding.c_str(), converted)) return DecodeEntryName(raw);
  return ToNfc(converted);
}

std::string RestoreTrailBackslashes(std::string_view bytes, const std::string& encoding) {
  std::string out(bytes);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!IsLeadByte(static_cast<unsigned char>(out[i]), encoding) || i + 1 == out.size()) continue;
    if (out[i + 1] == '/') out[i + 1] = '\\';
    ++i;
  }
  return out;
}

bool SplitSafeName(std::string_view name, std::vector<std::string>& parts) {
  parts.clear();
  if (name.empty()) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  // "C:" or "C:\..." names a Windows drive.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return false;
  }
  // A byte loop: find_first_of looks each byte up in the set with a call of its own, which a name of
  // 100,000 bytes feels.
  std::size_t start = 0;
  for (std::size_t at = 0; at <= name.size(); ++at) {
    if (at < name.size() && name[at] != '/' && name[at] != '\\') continue;
    const std::string_view part = name.substr(start, at - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = at + 1;
  }
  return true;
}

bool LinkTargetStaysInside(std::size_t linkDepth, std::string_view target) {
  if (target.empty() || target.front() == '/' || target.front() == '\\') return false;
  if (target.size() >= 2 && target[1] == ':') return false;
  // Only leading ".." parts: they climb real folders of known depth. A ".." after a name could climb
  // out of wherever another link led ("d/l/.." with d/l -> ..), which the text alone cannot tell.
  std::size_t climbs = 0;
  bool descended = false;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = target.size();
    const std::string_view part = target.substr(start, end - start);
    if (part == "..") {
      if (descended || ++climbs > linkDepth) return false;
    } else if (!part.empty() && part != ".") {
      descended = true;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace navul::adapters
