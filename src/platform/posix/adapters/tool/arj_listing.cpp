/*
 * Gives the names an ARJ archive holds, once from its binary headers and once from the text a
 * listing tool printed. The header walk moves forward by file offset and returns the entries
 * gathered so far together with a state, so a caller must look at the state before using them. The
 * two listing parsers split their text into lines and give nothing at the first line that does not
 * fit, never a partial list. None of the three judges a name: their callers must pass each one to
 * the name check.
 */
#include "platform/posix/adapters/tool/arj_listing.h"

#include "platform/posix/fd.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <sstream>

namespace navul::adapters {

namespace {

constexpr std::size_t kMaxHeader = 2600;  // the format's own limit
constexpr std::size_t kFixedPart = 30;    // first_hdr_size's smallest value

// Lowest byte first: 0x2A 0x01 gives 0x012A, 298. More than four bytes would lose the highest
// ones.
std::uint32_t Le(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Reads exactly size bytes at offset; false at the end of the file or on an error.
bool ReadAt(int fd, off_t offset, unsigned char* out, std::size_t size, bool& error) {
  if (ReadFullyAt(fd, out, size, static_cast<std::uint64_t>(offset))) return true;
  if (errno != 0) error = true;
  return false;
}

// Empty lines are kept, since the 7z parser needs them as separators, but a final newline adds
// none: "a", an empty line and "b" give three lines with or without it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool IsDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

long long ArjEntry::UnixTime() const {
  if (host == 2) return time;
  // MS-DOS packs date and time into 32 bits: 0x586563C5 is 2024-03-05 12:30:10 local time.
  std::tm tm{};
  tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  tm.tm_mday = static_cast<int>((time >> 16) & 0x1F);
  tm.tm_mon = static_cast<int>(((time >> 21) & 0x0F)) - 1;
  tm.tm_year = static_cast<int>((time >> 25) & 0x7F) + 80;
  // -1 lets mktime work out whether summer time held. mktime also carries over fields out of
  // range, so a time of 0 becomes 30 November 1979 instead of failing.
  tm.tm_isdst = -1;
  return static_cast<long long>(mktime(&tm));
}

// Until the main header has passed its CRC, a misfit mostly means the file is no ARJ archive;
// after that, the same misfit means a broken or cut one.
ArjHeaders ReadArjHeaders(int fd) {
  ArjHeaders result;
  off_t offset = 0;
  bool mainHeader = true;
  for (;;) {
    unsigned char head[4];
    bool error = false;
    if (!ReadAt(fd, offset, head, sizeof head, error)) {
      result.state = mainHeader ? ArjHeaders::State::NotArj : ArjHeaders::State::CutShort;
      result.problem = error ? std::string("read error: ") + std::strerror(errno) : "the archive is cut short";
      if (error) result.state = ArjHeaders::State::Broken;
      return result;
    }
    if (head[0] != 0x60 || head[1] != 0xEA) {
      result.state = mainHeader ? ArjHeaders::State::NotArj : ArjHeaders::State::Broken;
      result.problem = mainHeader ? "not an ARJ archive" : "a header is missing where one must start";
      return result;
    }
    const std::size_t size = Le(head + 2, 2);
    // Size 0 is the end marker and the one way out with Ok; in the main header's place it means
    // there is no archive.
    if (size == 0) {
      if (mainHeader) {
        result.state = ArjHeaders::State::NotArj;
        result.problem = "not an ARJ archive";
        return result;
      }
      result.state = ArjHeaders::State::Ok;
      return result;
    }
    if (size < kFixedPart || size > kMaxHeader) {
      result.state = mainHeader ? ArjHeaders::State::NotArj : ArjHeaders::State::Broken;
      result.problem = "a header of impossible size";
      return result;
    }
    std::vector<unsigned char> h(size + 4);
    if (!ReadAt(fd, offset + 4, h.data(), h.size(), error)) {
      result.state = error ? ArjHeaders::State::Broken : ArjHeaders::State::CutShort;
      result.problem = "the archive is cut short in a header";
      return result;
    }
    // The CRC covers the size bytes alone, not the four bytes ahead of them; it is stored right
    // behind, hence the buffer of size + 4.
    if (crc32(0, h.data(), static_cast<uInt>(size)) != Le(h.data() + size, 4)) {
      result.state = mainHeader ? ArjHeaders::State::NotArj : ArjHeaders::State::Broken;
      result.problem = "a header's CRC is wrong";
      return result;
    }
    const std::size_t first = h[0];
    // The name starts where the fixed part ends and must have its NUL inside the header. first may
    // exceed size, and size - first would then wrap, so that is tested before the search.
    const void* nameEnd = first < size ? std::memchr(h.data() + first, '\0', size - first) : nullptr;
    if (first < kFixedPart || nameEnd == nullptr) {
      result.state = ArjHeaders::State::Broken;
      result.problem = "a header without a name";
      return result;
    }
    // Magic and size, header, CRC: a size of 50 moves on by 58.
    offset += static_cast<off_t>(4 + size + 4);
    // Extended headers, each with its own CRC, until a size of 0.
    for (;;) {
      unsigned char ext[2];
      if (!ReadAt(fd, offset, ext, sizeof ext, error)) {
        result.state = error ? ArjHeaders::State::Broken : ArjHeaders::State::CutShort;
        result.problem = "the archive is cut short in a header";
        return result;
      }
      offset += 2;
      const std::size_t extSize = Le(ext, 2);
      if (extSize == 0) break;
      // The size counts neither itself nor the CRC: 10 bytes take 16 in the file. A skip past the
      // end shows at the next read.
      offset += static_cast<off_t>(extSize + 4);
    }
    if (mainHeader) {
      mainHeader = false;
      continue;
    }
    ArjEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(h.data() + first),
                      static_cast<const unsigned char*>(nameEnd) - (h.data() + first));
    entry.host = h[3];
    entry.flags = h[4];
    entry.type = h[6];
    entry.time = Le(h.data() + 8, 4);
    entry.compressed = Le(h.data() + 12, 4);
    entry.original = Le(h.data() + 16, 4);
    entry.mode = static_cast<std::uint16_t>(Le(h.data() + 26, 2));
    offset += static_cast<off_t>(entry.compressed);
    // The data must all be there: a cut archive is known before anything is extracted.
    unsigned char last = 0;
    // Reading the last byte is enough to prove the length: data of 50 bytes from offset 100 is
    // tested at 149. Without data that byte would belong to the headers, so nothing is read.
    if (entry.compressed > 0 && !ReadAt(fd, offset - 1, &last, 1, error)) {
      result.state = error ? ArjHeaders::State::Broken : ArjHeaders::State::CutShort;
      result.problem = "the archive is cut short in the data of " + entry.name;
      return result;
    }
    result.entries.push_back(std::move(entry));
  }
}

const char* UnsafeArchiveName(const std::string& name) {
  if (name.empty()) return "an empty name";
  if (name.front() == '/') return "an absolute name";
  if (name.find('\\') != std::string::npos) return "a backslash in a name";
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return "a drive in a name";
  // Unsigned, because bytes of 0x80 and above must pass, and as signed chars they would count as
  // below 0x20.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "a control character in a name";
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    // Whole parts are compared: "a/../b" is refused, "a/..b" is not.
    if (name.compare(start, end - start, "..") == 0) return "a \"..\" part in a name";
    start = end + 1;
  }
  return nullptr;
}

std::optional<std::vector<std::string>> ParseArjListing(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  const auto isRule = [](const std::string& line) { return line.rfind("------------ ----------", 0) == 0; };
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "Sequence/Pathname/Comment/Chapters") ++i;
  if (i + 2 >= lines.size() || lines[i + 1].rfind("Rev/Host OS", 0) != 0 || !isRule(lines[i + 2])) return std::nullopt;
  std::vector<std::string> names;
  bool inEntry = false;
  for (i += 3; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (isRule(line)) break;
    // "001) a) b" gives the name "a) b": the first ") " ends the number, later ones belong to the
    // name.
    const std::size_t close = line.find(") ");
    if (close != std::string::npos && IsDigits(line.substr(0, close))) {
      names.push_back(line.substr(close + 2));
      inEntry = true;
    } else if (inEntry && !line.empty() && line.front() == ' ') {
      continue;  // the entry's sizes, times and attributes
    } else {
      return std::nullopt;
    }
  }
  // Also catches a listing whose closing rule never came, as i then equals the line count.
  if (i + 1 >= lines.size()) return std::nullopt;
  // "     3 files ..." (or "no files"), the count of what was listed.
  std::istringstream totals(lines[i + 1]);
  std::string count, word;
  totals >> count >> word;
  if (count == "no" && word == "files" && names.empty()) return names;
  if (!IsDigits(count) || (word != "files" && word != "file")) return std::nullopt;
  // A count too long for any number is no count of what was listed.
  std::size_t listed = 0;
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), listed);
  // The total guards against names missed or made up: "3 files" after two names gives nothing.
  if (error != std::errc{} || end != count.data() + count.size() || listed != names.size()) return std::nullopt;
  return names;
}

std::optional<std::vector<std::string>> Parse7zListing(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "----------") ++i;
  if (i == lines.size()) return std::nullopt;
  std::vector<std::string> names;
  bool blockStart = true;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) {
      blockStart = true;
      continue;
    }
    const std::size_t eq = line.find(" = ");
    const std::size_t bare =
        line.size() >= 2 && line.compare(line.size() - 2, 2, " =") == 0 ? line.size() - 2 : std::string::npos;
    // The first " = " splits the line, so "Path = a = b" names "a = b". A property without a value
    // may end in " =" and still has a key.
    const std::size_t keyEnd = eq != std::string::npos ? eq : bare;
    if (keyEnd == std::string::npos || keyEnd == 0) return std::nullopt;
    for (std::size_t k = 0; k < keyEnd; ++k) {
      const char c = line[k];
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ')) return std::nullopt;
    }
    const std::string key = line.substr(0, keyEnd);
    if (blockStart) {
      // Every entry's block opens with its name.
      if (key != "Path" || eq == std::string::npos) return std::nullopt;
      names.push_back(line.substr(eq + 3));
      blockStart = false;
    } else if (key == "Path") {
      return std::nullopt;
    }
  }
  return names;
}

}  // namespace navul::adapters
