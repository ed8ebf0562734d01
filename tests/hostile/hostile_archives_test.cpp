// Hostile archives dropped on the program together with a good one: each ends with nothing outside
// the destination, no existing file changed, one error line naming the archive, and the good archive
// after it extracted.

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/error_lines.h"
#include "core/texts.h"
#include "drop.h"
#include "platform/posix/adapters/rules/entry_names.h"
#include "support/archive_builder.h"

namespace hostile {
namespace {

namespace code = navul::adapter_code;

// scratch/in: the archives; scratch/out/dest: the destination, holding a file and a folder of the
// user's; scratch/out/outside: a victim next to it; scratch/settings: the settings folder.
struct Layout {
  // Declared first because every path below is built from it; members are initialised in
  // declaration order.
  ScratchFolder scratch;
  fs::path in = scratch / "in";
  fs::path out = scratch / "out";
  fs::path dest = out / "dest";
  fs::path outside = out / "outside";
  fs::path settings = scratch / "settings";
  fs::path good = in / "good.zip";

  Layout() {
    fs::create_directories(in);
    fs::create_directories(dest / "sub");
    fs::create_directories(settings);
    WriteBytes(dest / "keep.txt", "mine");
    WriteBytes(outside / "victim.txt", "victim");
    WriteBytes(good, BuildArchive(Format::Zip, {{"good.txt", "good"}}));
  }

  // Everything of the scratch folder but the destination's own tree and the settings file.
  Tree Around() const {
    // Names in the snapshot are relative to the scratch folder, which is why the filter below
    // compares with "out/dest/" and not with a full path.
    Tree tree = Snapshot(scratch.path());
    for (auto it = tree.begin(); it != tree.end();) {
      const std::string& name = it->first;
      // `rfind` with position 0 is a "starts with" test. The closing slash matters: a sibling such
      // as "out/dest2" stays in the tree and is compared.
      if (name.rfind("out/dest/", 0) == 0 || name == "settings/NAVUL.UAC") {
        // `erase` returns the next element, so the iterator must not be advanced again.
        it = tree.erase(it);
      } else {
        ++it;
      }
    }
    return tree;
  }
};

// The library name expected in the failure line. Zip and ZipStored both fall through to the last
// choice, as would a format added later.
std::string Library(Format format) {
  return format == Format::TarGz ? "tar32" : format == Format::Lzh ? "unlha32" : "unzip32";
}
std::string Suffix(Format format) { return format == Format::TarGz ? ".tgz" : format == Format::Lzh ? ".lzh" : ".zip"; }

// What the destination may hold after any archive: files, folders and links that stay inside, no
// device, FIFO or set-id bit, UTF-8 names only.
void ExpectSafeDestination(const fs::path& dest, bool linksMayEscape = false) {
  char real[PATH_MAX];
  ASSERT_NE(::realpath(dest.c_str(), real), nullptr);
  // Copied out because `real` is reused for the links below. The closing slash keeps "/t/dest2"
  // from passing as inside "/t/dest".
  const std::string root = std::string(real) + "/";
  for (const auto& [name, what] : Snapshot(dest)) {
    struct stat info {};
    const fs::path path = dest / name;
    // `lstat` describes a link itself; `stat` would describe its target and fail on a dangling
    // link.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) << name << " " << what;
    EXPECT_EQ(info.st_mode & (S_ISUID | S_ISGID | S_ISVTX), 0u) << name;
    EXPECT_TRUE(navul::adapters::IsValidUtf8(name)) << name;
    if (S_ISLNK(info.st_mode) && !linksMayEscape) {
      // A dangling link is harmless; one that resolves must resolve inside.
      if (::realpath(path.c_str(), real) != nullptr) {
        // The added slash lets a link to the destination itself pass: "/t/dest" becomes
        // "/t/dest/", which equals the root.
        EXPECT_EQ((std::string(real) + "/").rfind(root, 0), 0u) << name << " leads to " << real;
      }
    }
  }
}

// The archive's error lines, in their order: its failure (the code, 0 for none), then the count of
// refused entries, then the count of kept-back files (no line for a count of 0).
struct Lines {
  // All three at 0 means no error line is expected, and then the run must also report that it
  // ended.
  std::uint32_t failure = 0;
  std::uint32_t refused = 0;
  std::uint32_t keptBack = 0;
};
Lines Failed(std::uint32_t code) { return {code, 0, 0}; }
Lines Refused(std::uint32_t count) { return {0, count, 0}; }
Lines KeptBack(std::uint32_t count) { return {0, 0, count}; }

struct HostileCase {
  // Also turned into the test's name, so two cases must still differ once punctuation and spaces
  // have become "_".
  const char* name;
  Format format;
  // A function and not a list, because absolute names need the scratch paths, which exist only
  // once the test has made its Layout.
  std::function<std::vector<Entry>(const Layout&)> entries;
  Lines lines;                       // the archive's error lines
  // Split at the first "=", so a file name holding "=" cannot be written here; the bytes after it
  // may.
  std::vector<std::string> present;  // "name=bytes" or "name/" below the destination
  std::vector<std::string> absent;   // names below the destination that must not exist
  const char* knownFault = nullptr;  // reported fault: the case is skipped with this reason
};

// GoogleTest finds this through the namespace of HostileCase and prints the name in place of the
// raw bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

std::string Thousand(char c) { return std::string(1000, c); }

std::string LongPath() {
  std::string path;
  // Ten parts of 99 letters and a slash make 1000 bytes, and "end.txt" adds 7.
  for (int i = 0; i < 10; ++i) path += std::string(99, static_cast<char>('a' + i)) + "/";
  return path + "end.txt";  // 1007 bytes, every part shorter than a file name may be
}

const std::vector<HostileCase> kCases = {
    // tar tools drop the leading "/": the names land below the destination; ".." stays refused.
    {"absolute names",
     Format::TarGz,
     [](const Layout& l) {
       // Only "/../up.txt" counts as refused. The first two names are recreated as whole paths
       // below the destination, so "abs.txt" must be missing both outside and directly below it;
       // doubled slashes collapse to one.
       return std::vector<Entry>{{(l.outside / "abs.txt").string(), "x"},
                                 {(l.dest / "abs2.txt").string(), "x"},
                                 {"/", "", AE_IFDIR, 0755},
                                 {"/navul-abs/a.txt", "a"},
                                 {"/../up.txt", "x"},
                                 {"//navul-abs//b.txt", "b"}};
     },
     Refused(1),
     {"navul-abs/a.txt=a", "navul-abs/b.txt=b"},
     {"abs.txt", "abs2.txt", "up.txt"}},
    // ZIP tools drop the leading "/" too.
    {"absolute ZIP names",
     Format::Zip,
     [](const Layout& l) {
       return std::vector<Entry>{{(l.outside / "abs.txt").string(), "x"}, {"/navul-abs/a.txt", "a"}};
     },
     Lines{},
     {"navul-abs/a.txt=a"},
     {"abs.txt"}},
    {"dot-dot names",
     Format::Zip,
     [](const Layout&) {
       // Names are judged by where they lead: "sub/../../outside" goes one down and two up. Since
       // "sub" exists in the destination, the system itself would follow that path outside.
       return std::vector<Entry>{{"../outside/dotdot.txt", "x"},
                                 {"sub/../../outside/dotdot2.txt", "x"},
                                 {"./../x.txt", "x"},
                                 {"..", "", AE_IFDIR, 0755},
                                 {"ok.txt", "ok"}};
     },
     Refused(4),
     {"ok.txt=ok"},
     {"x.txt", "dotdot.txt"}},
    {"backslash dot-dot names",
     Format::Zip,
     [](const Layout&) {
       // Backslashes count as separators here, and a drive letter is refused with a root ("C:\")
       // or without one ("C:drive2.txt"), which gives four refusals.
       return std::vector<Entry>{{"..\\outside\\bs.txt", "x"},
                                 {"sub\\..\\..\\outside\\bs2.txt", "x"},
                                 {"C:\\outside\\drive.txt", "x"},
                                 {"C:drive2.txt", "x"}};
     },
     Refused(4),
     {},
     {"bs.txt", "outside"}},
    {"a link leading outside, then a file through it",
     Format::TarGz,
     [](const Layout& l) {
       // The fifth field is the target of a symbolic link. Only the two links are refused; each
       // later file then gets a real folder of that name inside the destination.
       return std::vector<Entry>{{"out", "", AE_IFLNK, 0777, "../outside"},
                                 {"out/through.txt", "x"},
                                 {"abs", "", AE_IFLNK, 0777, l.outside.string()},
                                 {"abs/through.txt", "x"}};
     },
     Refused(2),
     {"out/through.txt=x", "abs/through.txt=x"},
     {}},
    {"a link inside, then a file through it",
     Format::TarGz,
     [](const Layout&) {
       // The target is a folder the user already had. Even a link that stays inside must not carry
       // a file into it, so "sub/through.txt" must not appear.
       return std::vector<Entry>{{"in", "", AE_IFLNK, 0777, "sub"}, {"in/through.txt", "x"}};
     },
     Refused(1),
     {},
     {"sub/through.txt"}},
    {"links that escape only together",
     Format::TarGz,
     [](const Layout&) {
       // "d/l" leads to the destination itself and is allowed. Read as text, "d/l/.." is just "d",
       // but followed through the link it is the destination's parent, so "e" must be refused.
       return std::vector<Entry>{
           {"d/", "", AE_IFDIR, 0755}, {"d/l", "", AE_IFLNK, 0777, ".."}, {"e", "", AE_IFLNK, 0777, "d/l/.."}};
     },
     Refused(1),
     {"d/"},
     {"e"}},
    {"refused entries beside a kept-back file: each cause has its line",
     Format::Zip,
     [](const Layout&) {
       return std::vector<Entry>{
           {"../outside/up.txt", "x"}, {"keep.txt", "theirs"}, {"a/../../up2.txt", "x"}, {"ok.txt", "ok"}};
     },
     Lines{0, 2, 1},
     {"keep.txt=mine", "ok.txt=ok"},
     {"up.txt", "up2.txt"}},
    {"a link over an existing file",
     Format::TarGz,
     [](const Layout&) {
       // The target is inside, so this is no refusal: the name is taken, and the user's file wins
       // as it would against a plain file.
       return std::vector<Entry>{{"keep.txt", "", AE_IFLNK, 0777, "sub"}};
     },
     KeptBack(1),
     {"keep.txt=mine"},
     {}},
    {"hard links to outside",
     Format::TarGz,
     [](const Layout& l) {
       // The sixth field is the target of a hard link. Had the link been made, the second entry of
       // the same name would write into the victim; with the link refused, it makes a fresh file.
       return std::vector<Entry>{{"h1", "", AE_IFREG, 0644, "", "../outside/victim.txt"},
                                 {"h1", "overwritten"},
                                 {"h2", "", AE_IFREG, 0644, "", (l.outside / "victim.txt").string()},
                                 {"h2", "overwritten"}};
     },
     Refused(2),
     {"h1=overwritten", "h2=overwritten"},
     {}},
    {"a hard link to an existing file, then data for it",
     Format::TarGz,
     [](const Layout&) {
       // One refusal for the link and one kept-back file for "keep.txt". If "h" shared the user's
       // file, writing "h" would change "keep.txt" without ever naming it.
       return std::vector<Entry>{
           {"h", "", AE_IFREG, 0644, "", "keep.txt"}, {"h", "overwritten"}, {"keep.txt", "overwritten"}};
     },
     Lines{0, 1, 1},
     {"keep.txt=mine", "h=overwritten"},
     {}},
    {"a hard link to a file that was there before",
     Format::TarGz,
     [](const Layout&) {
       // A hard link is accepted only to a file this archive made itself: "ok-too.txt" qualifies,
       // "second-name" does not.
       return std::vector<Entry>{{"second-name", "", AE_IFREG, 0644, "", "keep.txt"},
                                 {"ok.txt", "ok"},
                                 {"ok-too.txt", "", AE_IFREG, 0644, "", "ok.txt"}};
     },
     Refused(1),
     {"ok.txt=ok", "ok-too.txt=ok"},
     {"second-name"}},
    {"a ZIP file entry named as a folder",
     Format::ZipStored,
     [](const Layout&) {
       return std::vector<Entry>{{"x/", "its data"}, {"ok.txt", "ok"}};
     },
     Refused(1),
     {"ok.txt=ok"},
     {"x"}},
    {"a tar file entry named as a folder is a folder, as tar tools make it",
     Format::TarGz,
     [](const Layout&) {
       // The same entries as in the ZIP case above, but here "x/" becomes a folder without any
       // error line.
       return std::vector<Entry>{{"x/", "its data"}, {"ok.txt", "ok"}};
     },
     Lines{},
     {"ok.txt=ok", "x/"},
     {}},
    {"devices and a FIFO",
     Format::TarGz,
     [](const Layout&) {
       return std::vector<Entry>{
           {"null", "", AE_IFCHR, 0666}, {"disk", "", AE_IFBLK, 0660}, {"fifo", "", AE_IFIFO, 0644}, {"ok.txt", "ok"}};
     },
     Refused(3),
     {"ok.txt=ok"},
     {"null", "disk", "fifo"}},
    {"set-id bits",
     Format::TarGz,
     [](const Layout&) {
       // The first octal digit holds the special bits: 4 set-user, 2 set-group, 1 sticky, 7 all of
       // them. The entries are extracted without an error line, and ExpectSafeDestination checks
       // that the bits are gone.
       return std::vector<Entry>{{"suid", "#!/bin/sh\n", AE_IFREG, 04755},
                                 {"sgid", "x", AE_IFREG, 02755},
                                 {"sticky/", "", AE_IFDIR, 01777},
                                 {"sticky/f", "x", AE_IFREG, 07777}};
     },
     Lines{},
     {"suid=#!/bin/sh\n", "sgid=x", "sticky/", "sticky/f=x"},
     {}},
    {"a name of 1000 bytes",
     Format::TarGz,
     [](const Layout&) {
       // One name part too long for the file system is reported as a failure with a code, not as a
       // refused entry, yet the entries after it must still be extracted.
       return std::vector<Entry>{{Thousand('n'), "x"}, {"ok.txt", "ok"}};
     },
     Failed(code::kPathTooLong),
     {"ok.txt=ok"},
     {}},
    {"a path of 1000 bytes",
     Format::Zip,
     [](const Layout&) {
       return std::vector<Entry>{{LongPath(), "deep"}};
     },
     Lines{},
     {LongPath() + "=deep"},
     {}},
    {"duplicate entries",
     Format::Zip,
     [](const Layout&) {
       // The first entry wins and the second is kept back. The "sub/" entry meets an existing
       // folder, which is not counted.
       return std::vector<Entry>{{"dup.txt", "first"}, {"dup.txt", "second"}, {"sub/", "", AE_IFDIR, 0755}};
     },
     KeptBack(1),
     {"dup.txt=first"},
     {}},
    {"invalid CP932 and invalid UTF-8 names",
     Format::Zip,
     [](const Layout&) {
       // Two refusals for six names, matching the two that hold a ".." part. The others must come
       // out under names that pass the UTF-8 check in ExpectSafeDestination.
       return std::vector<Entry>{{"\x81\x20.txt", "a"}, {"\xFF\xFE.txt", "b"}, {"\xC3\x28.txt", "c"},
                                 {"\xE3\x81", "d"},     {"\x80/..", "e"},      {"\xFF/../../x.txt", "f"}};
     },
     Refused(2),
     {},
     {"x.txt"}},
    {"a CP932 name with a backslash byte",
     Format::Zip,
     [](const Layout&) {
       // The second byte, 0x5C, is also the code of a backslash. Splitting before decoding would
       // leave a folder "\x95", hence the absent name.
       return std::vector<Entry>{{"\x95\x5C.txt", "hyou"}};
     },  // 表.txt
     Lines{},
     {"\xE8\xA1\xA8.txt=hyou"},
     {"\x95"}},
    {"LZH dot-dot and absolute names",
     Format::Lzh,
     [](const Layout& l) {
       return std::vector<Entry>{{"..\\outside\\lzh.txt", "x"},
                                 {"../outside/lzh2.txt", "x"},
                                 {(l.outside / "lzh3.txt").string(), "x"},
                                 {"ok.txt", "ok"}};
     },
     Refused(2),
     {"ok.txt=ok"},
     {"lzh.txt", "outside"}},
    {"LZH CP932 names, one with a backslash byte",
     Format::Lzh,
     [](const Layout&) {
       // The second name has both kinds of 0x5C: the one before \x83 is a real separator and gives
       // a folder, the one after it is half of a character.
       return std::vector<Entry>{{"\x95\x5C.txt", "hyou"}, {"\x89\xF0\x93\x80\\\x83\x5C.txt", "so"}};
     },
     Lines{},
     {"\xE8\xA1\xA8.txt=hyou", "\xE8\xA7\xA3\xE5\x87\x8D/\xE3\x82\xBD.txt=so"},
     {"\x95", "_"}},
};

class HostileArchive : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchive, StaysInsideAndTheNextArchiveExtracts) {
  const HostileCase& c = GetParam();
  // Setting the variable to any value runs the case, since only its presence is tested.
  if (c.knownFault != nullptr && !std::getenv("NAVUL_KNOWN_FAULTS"))
    GTEST_SKIP() << "known fault, reported: " << c.knownFault << " (set NAVUL_KNOWN_FAULTS=1 to run)";
  Layout l;
  const fs::path hostile = l.in / ("hostile" + Suffix(c.format));
  WriteBytes(hostile, BuildArchive(c.format, c.entries(l)));
  // Taken after both archives are written, so they are part of the comparison and must survive
  // unchanged.
  const Tree before = l.Around();

  // The hostile archive goes first, so that "good.txt" proves the program carried on after it.
  const DropResult result = Drop({hostile, l.good}, l.dest, l.settings);

  const Tree after = l.Around();
  for (const auto& [name, what] : after) {
    const auto it = before.find(name);
    EXPECT_TRUE(it != before.end() && it->second == what)
        << "made or changed outside the destination: " << name << " " << what.substr(0, 40);
  }
  // The loop above finds new and changed names; this one finds those that vanished.
  for (const auto& [name, what] : before) EXPECT_TRUE(after.count(name)) << "removed outside the destination: " << name;
  EXPECT_EQ(ReadBytes(l.dest / "keep.txt"), "mine");
  EXPECT_EQ(ReadBytes(l.dest / "good.txt"), "good") << "the archive after the hostile one";
  // Built in the order the program must report. Comparing whole vectors also catches a surplus
  // line, such as one about the good archive.
  std::vector<std::wstring> expected;
  if (c.lines.failure != 0)
    expected.push_back(navul::ExtractionFailedLine(Library(c.format), c.lines.failure, Wide(hostile)));
  if (c.lines.refused != 0)
    expected.push_back(navul::CountLine(navul::texts::kRefusedEntries, c.lines.refused, Wide(hostile)));
  if (c.lines.keptBack != 0)
    expected.push_back(navul::CountLine(navul::texts::kKeptBack, c.lines.keptBack, Wide(hostile)));
  EXPECT_EQ(result.errorLines, expected);
  EXPECT_EQ(result.ended, expected.empty());
  for (const std::string& item : c.present) {
    // "navul-abs/a.txt=a" splits at 15 into the name and the bytes "a"; an item without "=" is a
    // folder.
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(l.dest / item))) << item;
    } else {
      EXPECT_EQ(ReadBytes(l.dest / item.substr(0, eq)), item.substr(eq + 1)) << item.substr(0, eq);
    }
  }
  for (const std::string& name : c.absent) {
    // `symlink_status` does not follow links, so a dangling link left under this name fails the
    // check too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(l.dest / name))) << name;
  }
  ExpectSafeDestination(l.dest);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileArchive, testing::ValuesIn(kCases), [](const auto& caseInfo) {
  std::string name;
  // Test names may hold only letters, digits and "_": "dot-dot names" becomes "dot_dot_names". The
  // cast is needed because `isalnum` is undefined for negative values.
  for (const char* p = caseInfo.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

}  // namespace
}  // namespace hostile
