// Screening of arbitrary dropped arguments against a fixed set of files and folders. Each input byte is
// one character, or one whole name of the set, so that the fuzzer composes real drops quickly; a newline
// or a whole name ends an argument.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/run_table.h"
#include "core/texts.h"

namespace {

using navul::PathKind;

constexpr PathKind F = PathKind::File;
constexpr PathKind D = PathKind::Folder;

// Names with blanks inside, names that are prefixes of others up to a blank, folders with archive
// suffixes, quotes, and names that differ only in case.
const std::map<std::wstring, PathKind> kDisk = {
    {L"C:\\dl\\a.lzh", F},
    {L"C:\\dl\\a", F},
    {L"C:\\dl\\a b.zip", F},
    {L"C:\\My Documents\\b.ZIP", F},
    {L"C:\\dl\\readme.txt", F},
    {L"C:\\dl\\x.rar", F},
    {L"C:\\dl\\a.tar.gz", F},
    {L"C:\\dl.old\\datatgz", F},
    {L"C:\\dl\\archivelzh", F},
    {L"C:\\dl\\\"q\".cab", F},
    {L"a.lzh", F},
    {L"A.LZH", F},
    {L"x", F},
    {L"x y", D},
    {L"x y z.tgz", F},
    {L"C:\\dl", D},
    {L"C:\\dl\\folder.zip", D},
    {L"C:\\dl\\解凍 テスト.arj", F},
    {L"C:\\dl\\s.ish", F},
    {L"C:\\dl\\.gz", F},
    {L"gz", F},
    {L"C:\\dl\\ｱｲ.cab", F},
};

// Characters for the bytes below 0x80 are themselves; above, a few that matter to the joining.
constexpr std::array<wchar_t, 8> kSpecial = {L' ', L'\t', L'\x3000', L'\\', L'.', L'"', L'\xFFFD', L'解'};

std::vector<std::wstring> Names() {
  std::vector<std::wstring> names;
  for (const auto& [name, kind] : kDisk) names.push_back(name);
  return names;
}

// As arguments: a newline ends an argument, and so does a whole name of the set.
std::vector<std::wstring> ArgumentsFrom(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::wstring> names = Names();
  std::vector<std::wstring> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b == '\n') {
      arguments.emplace_back();
    } else if (b < 0x80) {
      arguments.back() += static_cast<wchar_t>(b);
    } else if (b < 0xC0) {
      arguments.back() += kSpecial[(b - 0x80) % kSpecial.size()];
    } else {
      arguments.back() += names[(b - 0xC0) % names.size()];
      arguments.emplace_back();
    }
  }
  return arguments;
}

[[noreturn]] void Fail(const char* what, std::size_t slot) {
  std::fprintf(stderr, "screening invariant broken: %s (slot %zu)\n", what, slot);
  std::abort();
}

PathKind Lookup(const std::wstring& path) {
  const auto it = kDisk.find(path);
  return it == kDisk.end() ? PathKind::Nothing : it->second;
}

std::wstring JoinedFrom(const std::vector<std::wstring>& arguments, std::size_t from, std::size_t to) {
  std::wstring joined = arguments[from];
  for (std::size_t k = from + 1; k <= to; ++k) joined += L' ' + arguments[k];
  return joined;
}

// Every argument that names something is a piece; one that names nothing is joined with the ones after
// it up to the first join that names something, or is told missing on its own when none does.
void CheckArguments(const std::vector<std::wstring>& all) {
  std::vector<std::wstring> arguments;
  for (const std::wstring& argument : all) {
    if (!argument.empty()) arguments.push_back(argument);
  }
  if (arguments.size() > 64) return;  // its questions grow with the square of the count

  navul::RunTable table;
  std::vector<std::wstring> errorLines;
  std::size_t calls = 0;
  navul::ScreenArguments(
      all, table, errorLines,
      [&](const std::wstring& path) {
        ++calls;
        if (path.empty()) Fail("arguments: asked about an empty piece", 0);
        return Lookup(path);
      },
      navul::kWindowsPaths);

  const std::size_t last = table.LastIndex;
  if (table.Files.size() < last + 1 || table.BaseNames.size() < last + 1) Fail("arguments: table too small", last);
  for (std::size_t i = last + 1; i < table.Files.size(); ++i) {
    if (!table.Files[i].empty()) Fail("arguments: slot above LastIndex filled", i);
  }
  const std::wstring prefix = navul::texts::kNotAnArchive;
  const std::wstring notFound = navul::texts::kFileNotFound;
  std::size_t nextError = 0;
  std::size_t next = 0;  // the first argument not yet in a piece
  for (std::size_t i = 0; i <= last; ++i) {
    std::wstring piece = table.Files[i];
    if (next == arguments.size()) {
      if (i != last || !piece.empty()) Fail("arguments: a slot after the last argument", i);
      break;
    }
    bool missing = false;
    if (piece.empty()) {
      if (nextError == errorLines.size()) Fail("arguments: emptied slot without an error line", i);
      const std::wstring& line = errorLines[nextError++];
      if (line.compare(0, prefix.size(), prefix) == 0) {
        piece = line.substr(prefix.size());
        const PathKind kind = Lookup(piece);
        if (kind == PathKind::Nothing) Fail("arguments: rejected piece names nothing", i);
        if (kind == PathKind::File && navul::IsAcceptedArchiveName(piece)) Fail("arguments: archive rejected", i);
      } else if (line.compare(0, notFound.size(), notFound) == 0) {
        piece = line.substr(notFound.size());
        if (Lookup(piece) != PathKind::Nothing) Fail("arguments: a piece that names something told missing", i);
        missing = true;
      } else {
        Fail("arguments: error line of another form", i);
      }
    } else if (Lookup(piece) == PathKind::File) {
      if (!navul::IsAcceptedArchiveName(piece)) Fail("arguments: kept slot has no accepted suffix", i);
    } else {
      Fail("arguments: kept slot names no file", i);
    }
    if (table.BaseNames[i] != (table.Files[i].empty() ? L"" : navul::BaseNameOf(table.Files[i], navul::kWindowsPaths)))
      Fail("arguments: base name", i);
    // The piece is whole arguments, from the first one not yet taken.
    std::size_t to = next;
    while (to < arguments.size() && JoinedFrom(arguments, next, to).size() < piece.size()) ++to;
    if (to == arguments.size() || JoinedFrom(arguments, next, to) != piece) Fail("arguments: piece is no run", i);
    if (missing) {
      if (to != next) Fail("arguments: a missing piece of several arguments", i);
      for (std::size_t k = next; k < arguments.size(); ++k) {
        if (Lookup(JoinedFrom(arguments, next, k)) != PathKind::Nothing) Fail("arguments: a join named something", i);
      }
    } else {
      for (std::size_t k = next; k < to; ++k) {
        if (Lookup(JoinedFrom(arguments, next, k)) != PathKind::Nothing) Fail("arguments: not the first join", i);
      }
    }
    next = to + 1;
  }
  if (next != arguments.size()) Fail("arguments: arguments left out of the table", next);
  if (nextError != errorLines.size()) Fail("arguments: error lines for pieces not rejected", nextError);
  if (table.AnyError != !errorLines.empty()) Fail("arguments: AnyError disagrees with the error lines", 0);
  const std::size_t n = arguments.size();
  if (calls > n * (n + 1) / 2) Fail("arguments: more questions than joins", calls);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  CheckArguments(ArgumentsFrom(data, size));
  return 0;
}
