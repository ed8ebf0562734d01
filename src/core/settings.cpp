#include "settings.h"

#include <algorithm>
#include <exception>

#include "texts.h"

namespace navul {

namespace {

constexpr std::size_t kOptionLines = 3;
constexpr std::string_view kLineEnd = "\r\n";

// The options in the order of their lines.
std::array<std::uint8_t, kOptionLines> InFileOrder(const Options& options) {
  return {options.makeFolder, options.openFolder, options.folderTree};
}
std::array<std::uint8_t*, kOptionLines> InFileOrder(Options& options) {
  return {&options.makeFolder, &options.openFolder, &options.folderTree};
}

// The lines of the file: each ends at LF, a CR before the LF is dropped. A last line without LF counts.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    if (!line.empty() && line.back() == '\r' && lf != std::string_view::npos) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    bytes.remove_prefix(lf + 1);
  }
  return lines;
}

// The text between the line's first double-quote and the next one; nothing when the line lacks them.
std::optional<std::wstring> TextItem(std::string_view line, const CodePage& codePage) {
  std::wstring text;
  try {
    text = codePage.Decode(line);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::size_t open = text.find(L'"');
  if (open == std::wstring::npos) return std::nullopt;
  const std::size_t close = text.find(L'"', open + 1);
  if (close == std::wstring::npos) return std::nullopt;
  return text.substr(open + 1, close - open - 1);
}

enum class NumberRead { Value, NotANumber, Unusable };

// A decimal number with an optional sign and fraction. Not a number at all reads as 0; a number that is
// no whole value from 0 to 255 is unusable and leaves its item alone.
NumberRead NumberItem(std::string_view line, std::uint8_t& value) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);

  bool negative = false;
  if (!line.empty() && (line.front() == '+' || line.front() == '-')) {
    negative = line.front() == '-';
    line.remove_prefix(1);
  }
  unsigned long whole = 0;
  bool digits = false;
  bool tooLarge = false;
  std::size_t i = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    digits = true;
    whole = whole * 10 + static_cast<unsigned long>(line[i] - '0');
    if (whole > 255) {
      tooLarge = true;
      whole = 256;  // keeps the product small however many digits follow
    }
  }
  bool fraction = false;
  if (i < line.size() && line[i] == '.') {
    for (++i; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
      digits = true;
      if (line[i] != '0') fraction = true;
    }
  }
  if (!digits || i != line.size()) {
    value = 0;
    return NumberRead::NotANumber;
  }
  if (tooLarge || fraction || (negative && whole != 0)) return NumberRead::Unusable;
  value = static_cast<std::uint8_t>(whole);
  return NumberRead::Value;
}

}  // namespace

void FillSettings(const std::vector<std::wstring>& list, const CheckBoxValues<int>& checkValues, History& history,
                  Options& options) {
  history.fill(std::wstring());
  std::size_t slot = 0;
  for (const std::wstring& entry : list) {
    if (slot == history.size()) break;
    // Written without escapes, a double-quote would end the text early when it is read back.
    if (entry.find(L'"') != std::wstring::npos) continue;
    history[slot++] = entry;
  }
  const auto stored = [](int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); };
  options = {stored(checkValues.makeFolder), stored(checkValues.openFolder), stored(checkValues.folderTree)};
}

std::string EncodeSettings(const History& history, const Options& options, const CodePage& codePage) {
  std::string bytes;
  for (const std::wstring& folder : history) {
    std::string encoded;
    codePage.Encode(folder, encoded);  // a character the code page lacks is stored as '?'
    bytes += '"';
    bytes += encoded;
    bytes += '"';
    bytes += kLineEnd;
  }
  for (std::uint8_t value : InFileOrder(options)) {
    bytes += std::to_string(static_cast<unsigned>(value));
    bytes += kLineEnd;
  }
  return bytes;
}

void DecodeSettings(std::string_view bytes, const CodePage& codePage, History& history, Options& options) {
  const std::vector<std::string_view> lines = SplitLines(bytes);
  const std::size_t textLines = std::min(lines.size(), history.size());
  for (std::size_t i = 0; i < textLines; ++i) {
    if (std::optional<std::wstring> text = TextItem(lines[i], codePage)) history[i] = std::move(*text);
  }
  for (std::size_t i = 0; i < kOptionLines; ++i) {
    const std::size_t line = history.size() + i;
    if (line >= lines.size()) break;
    std::uint8_t& option = *InFileOrder(options)[i];
    std::uint8_t value = option;
    if (NumberItem(lines[line], value) != NumberRead::Unusable) option = value;
  }
}

std::wstring SettingsWritePath(const std::wstring& folder, PathStyle style) {
  std::wstring path = folder;
  if (!style.EndsInSeparator(path)) path += style.separator;
  return path + texts::kSettingsFileName;
}

std::wstring SettingsReadPath(const std::wstring& folder, PathStyle style) {
  return folder + style.separator + texts::kSettingsFileName;
}

bool WriteSettings(const std::wstring& folder, const History& history, const Options& options, const CodePage& codePage,
                   FileStore& files, PathStyle style) {
  const std::wstring path = SettingsWritePath(folder, style);
  const std::string bytes = EncodeSettings(history, options, codePage);
  // A name of this save's own: another program saving at the same time cannot write into it or
  // rename it away. The old file is only replaced by a complete new one.
  const std::optional<std::wstring> temp = files.CreateTemporaryFile(path);
  if (!temp) return false;
  if (files.WriteFile(*temp, bytes) && files.Rename(*temp, path)) return true;
  files.Remove(*temp);
  return false;
}

void ReadSettings(const std::wstring& folder, History& history, Options& options, const CodePage& codePage,
                  FileStore& files, PathStyle style) {
  const std::optional<std::string> bytes = files.ReadFile(SettingsReadPath(folder, style), kSettingsReadLimit);
  if (!bytes || bytes->empty() || bytes->size() > kSettingsReadLimit) return;
  DecodeSettings(*bytes, codePage, history, options);
}

}  // namespace navul
