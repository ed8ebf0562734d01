#include "entry_names.h"

#include <iconv.h>
#include <uchardet.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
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

// The detector's names of the encodings decided among, and the iconv name for each. Unlisted
// answers (other code pages, 7-bit encodings) count as no answer.
struct Detected {
  std::string_view detector;
  const char* encoding;
};
constexpr std::array<Detected, 13> kDetected{{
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
    {"WINDOWS-1252", "CP1252"},
    {"ISO-8859-1", "CP1252"},
    {"ISO-8859-15", "CP1252"},
}};

struct DetectorDelete {
  void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

const char* Detect(const std::string& text) {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorDelete> detector(uchardet_new());
  if (!detector || uchardet_handle_data(detector.get(), text.data(), text.size()) != 0) return nullptr;
  uchardet_data_end(detector.get());
  const char* answer = uchardet_get_charset(detector.get());
  if (answer == nullptr) return nullptr;
  for (const Detected& known : kDetected) {
    if (known.detector == answer) return known.encoding;
  }
  return nullptr;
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
  iconv_t To8(const char* encoding) {
    for (auto& [name, converter] : open_) {
      if (name == encoding) return converter;
    }
    open_.emplace_back(encoding, iconv_open("UTF-8", encoding));
    return open_.back().second;
  }
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

 private:
  std::vector<std::pair<std::string, iconv_t>> open_;
};

// bytes in encoding as UTF-8, or false when any byte of it is not a character there.
bool ConvertStrictly(std::string_view bytes, const char* encoding, std::string& out) {
  thread_local Converters converters;
  iconv_t converter = converters.To8(encoding);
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
  if (!converted || out.find('\0') != std::string::npos || !IsValidUtf8(out)) return false;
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
  const char* detected = Detect(text);
  if (detected != nullptr && !DecodesAll(names, detected)) detected = nullptr;
  const std::array<const char*, 2> japanese = origin == NameOrigin::Windows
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
  // The origin's own Japanese encoding holds against all but a sure answer; the other one (EUC-JP in
  // a ZIP, CP932 in a tar) only against the detector's Latin guess.
  const std::string_view d = detected;
  const bool cyrillic = d == "KOI8-R" || d == "CP866" || d == "CP1251";
  const bool strong = !cyrillic && (firstChoice || d == "CP1252");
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
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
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
