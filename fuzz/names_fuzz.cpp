// Entry names as archives hand them over (raw bytes, any encoding) and link targets: the decoded
// name is always UTF-8 in NFC, in whatever encoding the archive's names were decided to be; the
// decision is one of the encodings decided among; a name judged safe splits into parts that can
// only go downwards, and a link target judged to stay inside does so however the links around it
// point.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/adapters/rules/entry_names.h"

namespace {

namespace a = navul::adapters;

[[noreturn]] void Fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "name invariant broken: %s [%.*s]\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

std::vector<std::string_view> Parts(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool Absolute(std::string_view name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
  const bool letter = !name.empty() && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return letter && name.size() >= 2 && name[1] == ':';  // a Windows drive
}

constexpr const char* kDecidedAmong[] = {"CP932", "EUC-JP", "GB18030", "BIG5",  "CP949", "KOI8-R",
                                         "CP866", "CP1251", "CP1252",  "CP437", "CP850"};

void CheckDecoded(const std::string& name, const std::string& raw) {
  if (!a::IsValidUtf8(name)) Fail("decoded name is not UTF-8", raw);
  if (a::ToNfc(name) != name) Fail("decoded name is not in NFC", raw);
  if (a::IsValidUtf8(raw) && name != a::ToNfc(raw)) Fail("a UTF-8 name changed beyond NFC", raw);
  if (name.find('\0') != std::string::npos) Fail("NUL in a decoded name", raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  const std::size_t depth = data[0] % 8;
  std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
  raw = raw.substr(0, raw.find('\0'));  // names reach us as C strings

  const std::string name = a::DecodeEntryName(raw);
  CheckDecoded(name, raw);

  // The input's lines as the names of one archive, of any origin.
  std::vector<std::string> names;
  for (std::size_t start = 0; start < raw.size();) {
    std::size_t end = raw.find('\n', start);
    if (end == std::string::npos) end = raw.size();
    if (end > start) names.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  const auto origin = (data[0] & 8) != 0      ? a::NameOrigin::Unix
                      : (data[0] & 0x40) != 0 ? a::NameOrigin::Zip
                                              : a::NameOrigin::Windows;
  const std::string encoding = a::DecideNameEncoding(names, origin);
  bool known = encoding.empty();
  for (const char* among : kDecidedAmong) known = known || encoding == among;
  if (!known) Fail("an encoding not decided among", raw);
  if ((encoding == "CP437" || encoding == "CP850") && origin != a::NameOrigin::Zip)
    Fail("a DOS page not in a ZIP", raw);
  if (!encoding.empty() && names.empty()) Fail("an encoding decided from no name", raw);
  CheckDecoded(a::DecodeEntryName(raw, encoding), raw);
  const char* given = kDecidedAmong[(data[0] >> 4) % std::size(kDecidedAmong)];
  CheckDecoded(a::DecodeEntryName(raw, given), raw);
  if (!encoding.empty()) {
    for (const std::string& each : names) CheckDecoded(a::DecodeEntryName(each, encoding), each);
  }

  // Only a '/' can turn back into a '\\', and nothing else changes.
  const std::string restored = a::RestoreTrailBackslashes(raw, given);
  if (restored.size() != raw.size()) Fail("restoring backslashes changed the length", raw);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (restored[i] != raw[i] && !(raw[i] == '/' && restored[i] == '\\')) Fail("restoring changed a byte", raw);
  }

  std::vector<std::string> parts;
  const bool safe = a::SplitSafeName(name, parts);
  bool unsafe = name.empty() || Absolute(name);
  for (std::string_view part : Parts(name)) unsafe = unsafe || part == "..";
  if (safe == unsafe) Fail(safe ? "unsafe name taken" : "safe name refused", raw);
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == ".." || part.find_first_of("/\\") != std::string::npos)
      Fail("a part that is no plain name", raw);
  }

  // A link at depth `depth`: taken only when every climb comes before the first name and the climbs
  // stay within the depth, so no other link can make it lead outside.
  if (a::LinkTargetStaysInside(depth, name)) {
    if (name.empty() || Absolute(name)) Fail("absolute link target taken", raw);
    std::size_t climbs = 0;
    bool descended = false;
    for (std::string_view part : Parts(name)) {
      if (part == "..") {
        if (descended) Fail("a climb after a name taken", raw);
        ++climbs;
      } else if (!part.empty() && part != ".") {
        descended = true;
      }
    }
    if (climbs > depth) Fail("link target climbing above the destination taken", raw);
  }
  return 0;
}
