#include "platform/posix/code_page/iconv_code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

namespace navul {

namespace {

constexpr const char* kUtf32 = "UTF-32LE";  // spelled out: plain "UTF-32" would expect a byte-order mark
constexpr char32_t kReplacement = 0xFFFD;

// One iconv descriptor per conversion: the object stays usable from several threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Code points of the text; a surrogate pair (16-bit wchar_t) becomes one, a lone surrogate stays as it is
// and is refused by the converter.
std::string ToUtf32(const std::wstring& text) {
  std::string bytes;
  bytes.reserve(text.size() * 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
        const char32_t low = static_cast<char32_t>(text[i + 1]);
        if (low >= 0xDC00 && low < 0xE000) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((c >> shift) & 0xFF);
  }
  return bytes;
}

void AppendCodePoint(std::wstring& text, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = kReplacement;
  if constexpr (sizeof(wchar_t) == 2) {
    if (c >= 0x10000) {
      c -= 0x10000;
      text += static_cast<wchar_t>(0xD800 + (c >> 10));
      text += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
      return;
    }
  }
  text += static_cast<wchar_t>(c);
}

// Runs the whole input through cd. At input it cannot take, onBad(output) is called and `skip` bytes are
// passed over. Returns false when iconv reported any such input or an irreversible conversion.
template <typename OnBad>
bool Convert(iconv_t cd, std::string_view input, std::size_t skip, std::string& output, OnBad onBad) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state after an earlier failure
  bool exact = true;
  std::vector<char> buffer(input.size() * 4 + 16);
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  while (true) {
    char* out = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    const int error = errno;
    output.append(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
    if (result != static_cast<std::size_t>(-1)) {
      if (result > 0) exact = false;
      // All input taken; flush any shift state.
      out = buffer.data();
      outLeft = buffer.size();
      iconv(cd, nullptr, nullptr, &out, &outLeft);
      output.append(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
      return exact;
    }
    if (error == E2BIG) continue;  // the output so far is kept; go on with a fresh buffer
    // EILSEQ or EINVAL (a character cut off at the end of the input).
    exact = false;
    onBad(output);
    const std::size_t step = std::min(skip, inLeft);
    in += step;
    inLeft -= step;
    if (inLeft == 0) return exact;
  }
}

}  // namespace

IconvCodePage::IconvCodePage(const char* charset) : charset_(charset) {
  if (!Converter(charset, kUtf32).ok() || !Converter(kUtf32, charset).ok()) {
    throw std::invalid_argument(std::string("iconv does not know ") + charset);
  }
}

bool IconvCodePage::Encode(const std::wstring& text, std::string& bytes) const {
  bytes.clear();
  if (text.empty()) return true;
  Converter cd(charset_.c_str(), kUtf32);
  if (!cd.ok()) {
    bytes.assign(text.size(), '?');
    return false;
  }
  const auto question = [](std::string& out) { out += '?'; };
  if (Convert(cd.get(), ToUtf32(text), 4, bytes, question) && Decode(bytes) == text) return true;

  // iconv maps some characters to look-alikes (CP932 turns a yen sign into a backslash, which would
  // change a path): character by character, whatever does not come back unchanged becomes '?'.
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t length = 1;
    if constexpr (sizeof(wchar_t) == 2) {
      const bool pair =
          text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
      if (pair) length = 2;
    }
    const std::wstring character = text.substr(i, length);
    std::string one;
    if (Convert(cd.get(), ToUtf32(character), 4, one, question) && Decode(one) == character) {
      bytes += one;
    } else {
      bytes += '?';
    }
    i += length - 1;
  }
  return false;
}

std::wstring IconvCodePage::Decode(std::string_view bytes) const {
  std::wstring text;
  if (bytes.empty()) return text;
  Converter cd(kUtf32, charset_.c_str());
  std::string utf32;
  if (!cd.ok()) {
    text.assign(bytes.size(), static_cast<wchar_t>(kReplacement));
    return text;
  }
  // A marker that cannot come out of the converter: code points above U+10FFFF are never produced.
  constexpr char kBadMarker[4] = {'\xFF', '\xFF', '\xFF', '\xFF'};
  Convert(cd.get(), bytes, 1, utf32, [&](std::string& out) { out.append(kBadMarker, 4); });
  text.reserve(utf32.size() / 4);
  for (std::size_t i = 0; i + 4 <= utf32.size(); i += 4) {
    char32_t c = 0;
    for (int b = 3; b >= 0; --b) c = (c << 8) | static_cast<unsigned char>(utf32[i + static_cast<std::size_t>(b)]);
    AppendCodePoint(text, c);  // the marker and anything out of range come out as U+FFFD
  }
  return text;
}

}  // namespace navul
