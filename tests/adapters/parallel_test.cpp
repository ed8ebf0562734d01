// The archives of the adapter and hostile tests through the ZIP workers and the writer pool of the
// other formats, with 1, 2 and 8 threads: the tree (names, bytes, modes, times, links) and the
// result (code, counts, first problem) must be those of the serial reading.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

#include "adapter_test_support.h"
#include "platform/posix/adapters/extraction.h"
#include "platform/posix/adapters/test_seam.h"
#include "platform/posix/adapters/threads/usable_cpus.h"
#include "support/archive_builder.h"
#include "support/disk_faults.h"
#include "support/tree_snapshot.h"

namespace navul::test {
namespace {

using adapters::Reader;
using adapters::Tally;
using Kind = Item::Kind;

// Everything below root, without following links: kind, mode bits, times, links, bytes. Only the
// times the archive gave (before any test ran) are compared; the others are when a test made it.
const timespec kStart = [] {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

std::string Described(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    return "link -> " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  std::string line = std::to_string(st.st_mode & 07777);
  const bool set = st.st_mtim.tv_sec < kStart.tv_sec - 1;
  if (set) line += " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  if (S_ISDIR(st.st_mode)) return "folder " + line;
  return "file " + line + " links " + std::to_string(st.st_nlink) + " " + ReadFile(path);
}

std::string Describe(const Tally& t) {
  return "code " + std::to_string(t.Code()) + " failure " + std::to_string(t.Failure()) + " written " +
         std::to_string(t.written) + " kept back " + std::to_string(t.keptBack) + " refused " +
         std::to_string(t.refused) + " encrypted " + std::to_string(t.encrypted) + " failed " +
         std::to_string(t.failed) + " fatal " + std::to_string(t.fatal) + " entry failure " +
         std::to_string(t.entryFailure) + " first problem [" + t.firstProblem + "]";
}

// One entry for make_zip.py; a long content goes through a file, for the arguments' limit.
std::string E(const std::string& name, const std::string& data = {}, const std::string& more = {}) {
  static ScratchFolder contents;
  static int count = 0;
  std::string field;
  if (data.size() > 256) {
    const std::string path = contents / std::to_string(++count);
    WriteFile(path, data);
    field = ":datafile=" + path;
  } else if (!data.empty()) {
    field = ":data=" + Hex(data);
  }
  return "name=" + Hex(name) + field + (more.empty() ? "" : ":" + more);
}

std::string Text(int seed, std::size_t size) {
  std::string text;
  unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += (state >> 16) % 7 == 0 ? static_cast<char>(state >> 8) : "extract folder entry "[(state >> 12) % 21];
  }
  return text;
}

void Replace(const std::string& path, const std::string& from, const std::string& to) {
  std::string bytes = ReadFile(path);
  const std::size_t at = bytes.find(from);
  if (at == std::string::npos) throw std::runtime_error("no such bytes in " + path);
  bytes.replace(at, to.size(), to);
  WriteFile(path, bytes);
}

// The CRC-32 of data as a ZIP header holds it, little-endian.
std::string CheckSumBytes(const std::string& data) {
  const auto crc =
      static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(crc >> (8 * i));
  return bytes;
}

// Changes the first copy of data's CRC-32 in the archive (its local header's), or every copy.
void BreakCheckSum(const std::string& path, const std::string& data, bool everyCopy) {
  std::string bytes = ReadFile(path);
  const std::string crc = CheckSumBytes(data);
  for (std::size_t at = bytes.find(crc); at != std::string::npos;
       at = everyCopy ? bytes.find(crc, at + 4) : bytes.npos) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  }
  WriteFile(path, bytes);
}

// What the workers' raw reading of ZIP data must show: nothing asked; files read raw and none read
// again; the same with some files the raw reading does not take; or some read again through
// libarchive since their data did not come out right. Without readers of their own, the workers
// give the archive back to the serial reading in the last two cases, and only there.
enum class Raw { Unchecked, Read, Partly, Reread };

struct Case {
  std::string name;
  Reader reader;
  std::function<void(const std::string& archive)> make;
  std::function<void(const std::string& dest)> before = [](const std::string&) {};
  bool parallel = true;  // the workers take it (a ZIP); the others are read on one thread, with a writer pool
  // Whether the pool meets a name that exists, which makes it all again on one thread; unset where
  // that depends on which thread comes first.
  std::optional<bool> redone = false;
  Raw raw = Raw::Unchecked;
};

std::vector<std::string> ManyFiles(int count) {
  std::vector<std::string> entries;
  for (int i = 0; i < count; ++i) {
    const std::string folder = "part " + std::to_string(i / 40) + "/";
    if (i % 40 == 0) entries.push_back(E(folder, {}, "mode=40750"));
    entries.push_back(E(folder + "file " + std::to_string(i) + ".txt", Text(i, 64 + (i * 997) % 20000),
                        i % 5 == 0 ? "stored:mode=100600" : "mode=100644"));
  }
  return entries;
}

// The same for the tar writers.
std::vector<Item> ManyItems(int count) {
  std::vector<Item> items;
  for (int i = 0; i < count; ++i) {
    const std::string folder = "part " + std::to_string(i / 40) + "/";
    if (i % 40 == 0) items.emplace_back(folder, "", Kind::Folder, "", 0750);
    items.emplace_back(folder + "file " + std::to_string(i) + ".txt", Text(i, 64 + (i * 997) % 20000), Kind::File, "",
                       i % 5 == 0 ? 0600 : 0644);
  }
  return items;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto zip = [&](
                 std::string name, std::vector<std::string> entries,
                 std::function<void(const std::string&)> before = [](const std::string&) {}) {
    cases.push_back(
        {std::move(name), Reader::Zip, [entries](const std::string& a) { WriteZip(a, entries); }, std::move(before)});
  };
  auto read = [&](Raw raw) { cases.back().raw = raw; };
  zip("files and folders",
      {E("top.txt", "top"), E("sub/", {}, "mode=40755"), E("sub/run.sh", "#!/bin/sh\n", "mode=100755"),
       E("sub/deep/b.txt", "b"), E("locked/", {}, "mode=40500"), E("locked/x.txt", "x", "mode=100400"),
       E("later/y.txt", "y"), E("later/", {}, "mode=40700"), E("empty.txt")});
  read(Raw::Read);
  zip("many files", ManyFiles(600));
  read(Raw::Read);
  // Longer than a worker's run in one folder, with heavy files among them; then a file or two in
  // each of many folders.
  std::vector<std::string> flat, spread;
  for (int i = 0; i < 700; ++i) {
    flat.push_back(E("flat/" + std::to_string(i), Text(i, i % 100 == 3 ? (3 << 19) + i : 100 + i)));
  }
  for (int i = 0; i < 300; ++i) {
    const std::string folder = "f" + std::to_string(i % 150) + "/" + std::to_string(i) + "/";
    spread.push_back(E(folder + "a.txt", Text(i, 100 + i)));
    if (i % 60 == 7) spread.push_back(E(folder + "big.bin", Text(i, (2 << 20) + i)));
  }
  zip("one folder of many files", flat);
  read(Raw::Read);
  zip("files in many folders", spread);
  read(Raw::Read);
  zip("a large file among small ones", {E("a.txt", "a"), E("big.bin", Text(7, 3 << 20)), E("z.txt", "z"),
                                        E("big stored.bin", Text(8, 2 << 20), "stored")});
  read(Raw::Read);
  // Data that does not come out right read raw: small and large, deflated and stored.
  for (const auto& [what, size, more] : {std::tuple{"small", 5000, ""}, std::tuple{"large", 3 << 20, ""},
                                         std::tuple{"large stored", 2 << 20, "stored"}}) {
    const std::string bad = Text(11, static_cast<std::size_t>(size));
    const std::vector<std::string> entries = {E("a.txt", "a"), E("bad.bin", bad, more), E("z.txt", "z")};
    cases.push_back(
        {std::string("a ") + what + " file whose check sum fails", Reader::Zip, [entries, bad](const std::string& a) {
           WriteZip(a, entries);
           BreakCheckSum(a, bad, true);
         }});
    read(Raw::Reread);
  }
  cases.push_back({"damaged deflated data", Reader::Zip, [](const std::string& a) {
                     WriteZip(a, {E("a.txt", "a"), E("big.bin", Text(12, 3 << 20)), E("z.txt", "z")});
                     std::string bytes = ReadFile(a);
                     for (std::size_t at = bytes.size() / 3; at < bytes.size() / 3 + 64; ++at) bytes[at] = '\x5A';
                     WriteFile(a, bytes);
                   }});
  read(Raw::Reread);
  // Found by fuzzing: the second file's local header claims more data than the archive holds and its central
  // record is damaged. Reading that file's data ends it after 9 bytes, right before the third header; a reading
  // that skips the data by its claimed size finds no third header at all.
  cases.push_back(
      {"a file claiming more data than the archive holds", Reader::Zip, [](const std::string& a) {
         static constexpr unsigned char kBytes[] = {
             0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x08, 0x00, 0x0E, 0x1B, 0x94, 0x5D, 0x20, 0x30, 0x3A, 0x36,
             0x08, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x61, 0x2E, 0x74, 0x78, 0x74, 0xCB,
             0x48, 0xCD, 0xC9, 0xC9, 0xE7, 0x02, 0x00, 0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x08, 0x00, 0x0E,
             0x1B, 0x94, 0x5D, 0xF4, 0x8F, 0x61, 0xFE, 0x39, 0x62, 0x04, 0x00, 0x40, 0x60, 0x00, 0x00, 0x07, 0x00, 0x00,
             0x00, 0x9C, 0xD0, 0x9D, 0xC7, 0x74, 0x78, 0x74, 0xCB, 0xCC, 0x2B, 0xCE, 0x4C, 0x49, 0xE5, 0x02, 0x00, 0x50,
             0x4B, 0x03, 0x04, 0x14, 0x00, 0x00, 0x08, 0x08, 0x00, 0x0E, 0x1B, 0x94, 0x5D, 0xD0, 0x7C, 0xB2, 0xD7, 0x0D,
             0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0xE8, 0xA7, 0xA3, 0xE5, 0x87, 0x8D, 0x2E,
             0x74, 0x78, 0x74, 0x2B, 0x2D, 0x49, 0xD3, 0xB5, 0x50, 0xC8, 0x4B, 0xCC, 0x4D, 0xE5, 0x02, 0x00, 0x50, 0x4B,
             0x01, 0x02, 0x14, 0x03, 0x14, 0x00, 0x00, 0x00, 0x08, 0x00, 0x0E, 0x1B, 0x94, 0x5D, 0x20, 0x30, 0x3A, 0x36,
             0x08, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
             0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x61, 0x2E, 0x74, 0x78, 0x74, 0x50, 0x4B, 0x01, 0x02, 0x14,
             0x03, 0x14, 0x00, 0x00, 0x00, 0x08, 0x00, 0x0E, 0x41, 0x94, 0x5D, 0xF4, 0x8F, 0x61, 0xFE, 0x09, 0x00, 0x00,
             0x00, 0x07, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
             0x01, 0x2B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
             0xFF, 0xFF, 0x00, 0x00, 0x00, 0x64, 0x2F, 0x62, 0x2E, 0x74, 0x78, 0x74, 0x50, 0x4B, 0x01, 0x02, 0x14, 0x03,
             0x14, 0x00, 0x00, 0x08, 0x08, 0x00, 0x0E, 0x1B, 0x94, 0x5D, 0xD0, 0x7C, 0xB2, 0xD7, 0x0D, 0x00, 0x00, 0x00,
             0x0B, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01,
             0x59, 0x00, 0x00, 0x00, 0xE8, 0xA7, 0xA3, 0xE5, 0x87, 0x8D, 0x2E, 0x74, 0x78, 0x74, 0x50, 0x4B, 0x05, 0x06,
             0x00, 0x00, 0x80, 0x00, 0x03, 0x00, 0x03, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x8E, 0x00, 0x00, 0x00, 0x00, 0x00,
         };
         WriteFile(a, std::string(reinterpret_cast<const char*>(kBytes), sizeof kBytes));
       }});
  // minizip does not take an entry whose local header disagrees with the central one: libarchive reads it.
  cases.push_back({"a local header that disagrees", Reader::Zip, [](const std::string& a) {
                     const std::string data = Text(13, 4000);
                     WriteZip(a, {E("a.txt", "a"), E("odd.bin", data), E("z.txt", "z")});
                     BreakCheckSum(a, data, false);
                   }});
  read(Raw::Partly);
  zip("a name twice",
      {E("a.txt", "first"), E("b.txt", "b"), E("a.txt", "second"), E("c/d.txt", "d"), E("c/d.txt", "again")});
  read(Raw::Read);
  {
    // Names far deeper than any path, refused before anything is looked up for them, among others
    // that fit and wait for the file of their first folder's name.
    std::string deep;
    for (int i = 0; i < 32000; ++i) deep += "a/";
    std::vector<std::string> entries{E("a", "file a"), E("b/c.txt", "c")};
    for (int i = 0; i < 6; ++i) entries.push_back(E(deep + "f" + std::to_string(i), "deep"));
    entries.push_back(E("A/x.txt", "x"));
    entries.push_back(E("b/" + deep.substr(0, 3000) + "fits.txt", "fits"));
    zip("names deeper than any path", entries);
  }
  zip("names that differ in case only",
      {E("A.txt", "upper"), E("a.txt", "lower"), E("Dir/x", "1"), E("dir/x", "2"), E("other.txt", "o")});
  zip("a file where a folder is needed",
      {E("a", "file a"), E("a/b.txt", "b"), E("c/d.txt", "d"), E("c", "file c"), E("e/", {}), E("e", "file e")});
  zip("unsafe names", {E("../evil.txt", "evil"), E("ok.txt", "ok"), E("/abs.txt", "abs"), E("a/../../x", "x"),
                       E("c:/x.txt", "drive"), E("fine/y.txt", "y")});
  zip("links",
      {E("sub/t.txt", "target"), E("l1", "sub/t.txt", "mode=120777"), E("l2", "../../etc/passwd", "mode=120777"),
       E("l3", "/etc", "mode=120777"), E("sub/l4", "../sub/t.txt", "mode=120777")});
  zip("a file through a link",
      {E("ln", "real", "mode=120777"), E("real/", {}), E("ln/x.txt", "through"), E("real/y.txt", "y")});
  zip("set-id bits", {E("suid", "x", "mode=104755"), E("sgid", "x", "mode=102755"), E("sticky/", {}, "mode=41777"),
                      E("sticky/f", "f", "mode=106777")});
  zip("existing files kept back", {E("a.txt", "theirs"), E("sub/b.txt", "b"), E("sub/c.txt", "c"), E("d.txt", "d")},
      [](const std::string& dest) {
        WriteFile(dest + "/a.txt", "mine");
        mkdir((dest + "/sub").c_str(), 0755);
        WriteFile(dest + "/sub/c.txt", "mine too");
      });
  zip("a planted link", {E("planted/x.txt", "evil"), E("good.txt", "good"), E("file/y.txt", "y")},
      [](const std::string& dest) {
        symlink("/tmp", (dest + "/planted").c_str());
        WriteFile(dest + "/file", "a file");
      });
  cases.push_back({"broken data", Reader::Zip, [](const std::string& a) {
                     WriteZip(a, {E("before.txt", "before"), E("bad.txt", "BROKEN-PAYLOAD-BYTES", "stored"),
                                  E("after.txt", "after"), E("bad2.txt", "SECOND-PAYLOAD-BYTES", "stored"),
                                  E("last.txt", "last")});
                     Replace(a, "BROKEN-PAYLOAD-BYTES", "broken");
                     Replace(a, "SECOND-PAYLOAD-BYTES", "second");
                   }});
  read(Raw::Reread);
  cases.push_back({"cut short", Reader::Zip, [](const std::string& a) {
                     std::vector<std::string> entries = ManyFiles(60);
                     WriteZip(a, entries);
                     const std::string bytes = ReadFile(a);
                     WriteFile(a, bytes.substr(0, bytes.size() / 2));
                   }});
  cases.push_back({"the central folder damaged", Reader::Zip, [](const std::string& a) {
                     WriteZip(a, {E("a.txt", "a"), E("b.txt", "b"), E("c.txt", "c")});
                     Replace(a, "PK\x01\x02", "PK\x01\x07");
                   }});
  zip("CP932 names", {E(Cp932(L"資料/説明.txt"), "cp932"), E(Cp932(L"ソフト/表.txt"), "so"), E("plain.txt", "plain"),
                      E(Utf8(L"新しい.txt"), "utf8", "utf8")});
  read(Raw::Read);
  zip("empty", {});
  cases.push_back({"encrypted", Reader::Zip, [](const std::string& a) {
                     WriteEncryptedZip(a, {Item("secret/"), Item("secret/a.txt", "a"), Item("b.txt", "b")}, "zipcrypt");
                   }});
  cases.push_back(
      {"hostile entries", Reader::Zip, [](const std::string& a) {
         using hostile::Entry;
         WriteFile(a, hostile::BuildArchive(hostile::Format::Zip,
                                            {Entry("good.txt", "good"), Entry("../up.txt", "up"),
                                             Entry("in", "", AE_IFLNK, 0777, "dir/f"),
                                             Entry("dir/", "", AE_IFDIR, 0755), Entry("dir/f", "f", AE_IFREG, 07755)}));
       }});
  cases.push_back({"hostile stored entries", Reader::Zip, [](const std::string& a) {
                     using hostile::Entry;
                     std::vector<Entry> entries;
                     for (int i = 0; i < 50; ++i) entries.emplace_back("s/" + std::to_string(i), Text(i, 3000));
                     entries.emplace_back("s/link", "", AE_IFLNK, 0777, "0");
                     WriteFile(a, hostile::BuildArchive(hostile::Format::ZipStored, entries));
                   }});
  cases.push_back(
      {"hostile tar.gz entries", Reader::TarGz,
       [](const std::string& a) {
         using hostile::Entry;
         WriteFile(a, hostile::BuildArchive(hostile::Format::TarGz,
                                            {Entry("fifo", "", AE_IFIFO), Entry("dev", "", AE_IFCHR),
                                             Entry("/abs", "abs"), Entry("h", "", AE_IFREG, 0644, "", "/etc/passwd")}));
       },
       [](const std::string&) {}, false});
  cases.push_back({"hard links", Reader::TarGz,
                   [](const std::string& a) {
                     WriteTarGz(a, {Item("a.txt", "a"), Item("h", "", Kind::Hardlink, "a.txt"),
                                    Item("l", "", Kind::Symlink, "a.txt"), Item("d/", "", Kind::Folder)});
                   },
                   [](const std::string&) {}, false});
  cases.push_back({"a tar.gz read as ZIP's library", Reader::Zip,
                   [](const std::string& a) {
                     WriteTarGz(a, {Item("x/y.txt", "y"), Item("z.txt", "z")});
                   },
                   [](const std::string&) {}, false});
  // The same kinds of trees as tar and tar.gz, whose files the writer pool makes.
  auto tar = [&](
                 std::string name, std::vector<Item> items,
                 std::function<void(const std::string&)> before = [](const std::string&) {},
                 std::optional<bool> redone = false) {
    cases.push_back({name + " (tar.gz)", Reader::TarGz, [items](const std::string& a) { WriteTarGz(a, items); }, before,
                     false, redone});
    cases.push_back(
        {name + " (tar)", Reader::TarGz, [items](const std::string& a) { WriteTar(a, items); }, before, false, redone});
  };
  const std::vector<Item> many = ManyItems(600);
  tar("many files", many);
  tar("a large file among small ones", {Item("a.txt", "a"), Item("big.bin", Text(7, 3 << 20)), Item("z.txt", "z")});
  // More files in one folder than a writer takes before sharing it, heavy ones among them; more
  // folders than the pool keeps open at once, a file or two in each, and files of several pieces
  // whose next file is in another folder.
  std::vector<Item> flatItems, spreadItems;
  for (int i = 0; i < 700; ++i) {
    flatItems.emplace_back("flat/" + std::to_string(i), Text(i, i % 100 == 3 ? (3 << 19) + i : 100 + i));
  }
  for (int i = 0; i < 300; ++i) {
    const std::string folder = "f" + std::to_string(i % 150) + "/" + std::to_string(i) + "/";
    spreadItems.emplace_back(folder + "a.txt", Text(i, 100 + i));
    if (i % 60 == 7) spreadItems.emplace_back(folder + "big.bin", Text(i, (2 << 20) + i));
  }
  tar("one folder of many files", flatItems);
  tar("files in many folders", spreadItems);
  tar(
      "a name twice",
      {Item("a.txt", "first"), Item("b.txt", "b"), Item("a.txt", "second"), Item("c/d.txt", "d"),
       Item("c/d.txt", "again")},
      [](const std::string&) {}, true);
  tar(
      "a file where a folder is needed",
      {Item("a", "file a"), Item("a/b.txt", "b"), Item("c/d.txt", "d"), Item("c", "file c"),
       Item("e/", "", Kind::Folder), Item("e", "file e")},
      [](const std::string&) {}, true);
  tar(
      "links and a file through one",
      {Item("sub/t.txt", "target"), Item("l1", "", Kind::Symlink, "sub/t.txt"),
       Item("l2", "", Kind::Symlink, "../../etc/passwd"), Item("sub/l4", "", Kind::Symlink, "../sub/t.txt"),
       Item("ln", "", Kind::Symlink, "real"), Item("real/", "", Kind::Folder), Item("ln/x.txt", "through"),
       Item("real/y.txt", "y"), Item("sub/t.txt/z", "under a file")},
      [](const std::string&) {}, std::nullopt);
  std::vector<Item> linked;
  for (int i = 0; i < 300; ++i) linked.emplace_back("f" + std::to_string(i), Text(i, 5000));
  linked.emplace_back("first", "", Kind::Hardlink, "f0");
  linked.emplace_back("last", "", Kind::Hardlink, "f299");
  linked.emplace_back("f5", "not again");
  tar(
      "hard links to files just written", linked, [](const std::string&) {}, true);
  tar("set-id bits", {Item("suid", "x", Kind::File, "", 04755), Item("sticky/", "", Kind::Folder, "", 01777),
                      Item("sticky/f", "f", Kind::File, "", 06777)});
  tar(
      "existing files kept back",
      {Item("a.txt", "theirs"), Item("sub/b.txt", "b"), Item("sub/c.txt", "c"), Item("d.txt", "d")},
      [](const std::string& dest) {
        WriteFile(dest + "/a.txt", "mine");
        mkdir((dest + "/sub").c_str(), 0755);
        WriteFile(dest + "/sub/c.txt", "mine too");
      },
      true);
  tar("a planted link", {Item("planted/x.txt", "evil"), Item("good.txt", "good"), Item("file/y.txt", "y")},
      [](const std::string& dest) {
        symlink("/tmp", (dest + "/planted").c_str());
        WriteFile(dest + "/file", "a file");
      });
  cases.push_back({"a tar cut in a file", Reader::TarGz,
                   [many](const std::string& a) {
                     WriteTar(a, many);
                     const std::string bytes = ReadFile(a);
                     WriteFile(a, bytes.substr(0, bytes.size() / 2 + 700));
                   },
                   [](const std::string&) {}, false});
  cases.push_back({"a tar.gz cut short", Reader::TarGz,
                   [many](const std::string& a) {
                     WriteTarGz(a, many);
                     const std::string bytes = ReadFile(a);
                     WriteFile(a, bytes.substr(0, bytes.size() * 2 / 3));
                   },
                   [](const std::string&) {}, false});
  cases.push_back({"a tar.gz whose check sum fails", Reader::TarGz,
                   [many](const std::string& a) {
                     WriteTarGz(a, many);
                     std::string bytes = ReadFile(a);
                     bytes[bytes.size() - 6] ^= 0x55;  // in the CRC-32 of the trailer
                     WriteFile(a, bytes);
                   },
                   [](const std::string&) {}, false});
  cases.push_back({"LZH", Reader::Lzh,
                   [](const std::string& a) {
                     WriteLzh(a, {Item("a.txt", "a"), Item(Cp932(L"表.txt"), "hyo")});
                   },
                   [](const std::string&) {}, false});
  return cases;
}

TEST(ParallelExtraction, EveryArchiveGivesTheSerialTreeAndResult) {
  const mode_t mask = umask(022);
  ScratchFolder scratch;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string archive = scratch / (c.name + ".archive");
    c.make(archive);
    TreeSnapshot serialTree;
    std::string serialResult;
    // The last runs: 8 workers with no memory for readers of their own, and 8 whose entries are
    // merged as soon as they are done, the handing-over waiting for each.
    struct Run {
      unsigned workers;
      bool readers;
      std::size_t window;
    };
    for (const auto& [workers, readers, window] :
         {Run{0, true, adapters::detail::kMergeWindow}, Run{1, true, adapters::detail::kMergeWindow},
          Run{2, true, adapters::detail::kMergeWindow}, Run{8, true, adapters::detail::kMergeWindow},
          Run{8, false, adapters::detail::kMergeWindow}, Run{8, true, 1}}) {
      const std::string run =
          std::to_string(workers) + (readers ? "" : " without readers") + (window == 1 ? " merging at once" : "");
      SCOPED_TRACE("workers " + run);
      const std::string dest = scratch / (c.name + " " + run);
      mkdir(dest.c_str(), 0755);
      c.before(dest);
      adapters::detail::SetWorkerReaderMemory(readers ? std::size_t{64} << 20 : 1);
      adapters::detail::SetMergeWindow(window);
      const std::uint64_t givenBackBefore = adapters::detail::ParallelRedos();
      const std::uint64_t runsBefore = adapters::detail::ParallelRuns();
      const std::uint64_t poolsBefore = adapters::detail::PoolRuns();
      const std::uint64_t redosBefore = adapters::detail::OneThreadRedos();
      const std::uint64_t rawBefore = adapters::detail::RawZipFiles();
      const std::uint64_t rereadsBefore = adapters::detail::RawZipRereads();
      const Tally tally = adapters::ExtractWithLibarchive(archive, dest + "/", c.reader, {}, nullptr, workers);
      adapters::detail::SetWorkerReaderMemory(std::size_t{64} << 20);
      adapters::detail::SetMergeWindow(adapters::detail::kMergeWindow);
      const bool givenBack = adapters::detail::ParallelRedos() > givenBackBefore;
      const bool tookWorkers = adapters::detail::ParallelRuns() > runsBefore;
      const bool tookPool = adapters::detail::PoolRuns() > poolsBefore;
      const bool redone = adapters::detail::OneThreadRedos() > redosBefore;
      const bool readRaw = adapters::detail::RawZipFiles() > rawBefore;
      const bool reread = adapters::detail::RawZipRereads() > rereadsBefore;
      const TreeSnapshot tree = SnapshotTree(dest, Described);
      if (workers == 0) {
        serialTree = tree;
        serialResult = Describe(tally);
        EXPECT_FALSE(tookWorkers);
        EXPECT_FALSE(tookPool);
        EXPECT_FALSE(readRaw);
        continue;
      }
      EXPECT_EQ(tree, serialTree);
      EXPECT_EQ(Describe(tally), serialResult);
      // Those that end before their first file was listed ("empty", a damaged central folder) are the
      // serial reading's alone.
      const bool serialOnly = !c.parallel || c.name == "empty" || c.name == "the central folder damaged";
      EXPECT_EQ(tookWorkers, !serialOnly);
      if (c.raw != Raw::Unchecked && readers) {
        EXPECT_TRUE(readRaw);
        EXPECT_EQ(reread, c.raw == Raw::Reread);
        EXPECT_FALSE(givenBack);
      }
      if (c.raw != Raw::Unchecked && !readers) {
        EXPECT_EQ(givenBack, c.raw != Raw::Read);
        EXPECT_FALSE(reread && !givenBack);
      }
      if (!c.parallel) {
        EXPECT_TRUE(tookPool);
        if (c.redone) {
          EXPECT_EQ(redone, *c.redone);
        }
      }
    }
    // The reading helper, on one thread and with its workers: the same tree and result again.
    helper::ReadingServer server(helper::FindReadingHelper());
    for (const unsigned workers : {0u, 8u}) {
      SCOPED_TRACE("in the reading helper, workers " + std::to_string(workers));
      const std::string dest = scratch / (c.name + " helper " + std::to_string(workers));
      mkdir(dest.c_str(), 0755);
      c.before(dest);
      const Tally tally = helper::ExtractInHelper(server, std::chrono::seconds(30), archive, dest + "/", c.reader, {},
                                                  nullptr, workers);
      EXPECT_EQ(SnapshotTree(dest, Described), serialTree);
      EXPECT_EQ(Describe(tally), serialResult);
    }
  }
  umask(mask);
}

// A cancel during the files stops every worker (and the inflating thread) and takes back all the
// archive made. The ZIP holds more entries than the handing-over passes before it reports, so a
// report comes while later entries are not yet handed out, however fast the workers are.
TEST(ParallelExtraction, ACancelTakesBackEverything) {
  ScratchFolder scratch;
  WriteZip(scratch / "many.zip", ManyFiles(5000));
  WriteTar(scratch / "many.tar", ManyItems(2000));
  WriteTarGz(scratch / "many.tar.gz", ManyItems(2000));
  for (const auto& [name, reader] : {std::pair{"many.zip", Reader::Zip}, std::pair{"many.tar", Reader::TarGz},
                                     std::pair{"many.tar.gz", Reader::TarGz}})
    for (unsigned workers : {1u, 2u, 8u}) {
      SCOPED_TRACE(std::string(name) + ", workers " + std::to_string(workers));
      const std::string archive = scratch / name;
      const std::string dest = scratch / (std::string(name) + " dest " + std::to_string(workers));
      mkdir(dest.c_str(), 0755);
      WriteFile(dest + "/mine.txt", "mine");
      adapters::CancelFlag cancel{false};
      // Cancelled at the first report after the one at the start that comes from the middle of the
      // archive (the last report comes when all is done), once something of it is on disk.
      int reports = 0;
      const adapters::ProgressSink progress = [&](std::uint64_t done, std::uint64_t total) {
        if (++reports > 1 && done < total && !cancel.load() && Tree(dest).size() > 1) cancel.store(true);
      };
      const auto start = std::chrono::steady_clock::now();
      const Tally tally = adapters::ExtractWithLibarchive(archive, dest + "/", reader, progress, &cancel, workers);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
      ASSERT_TRUE(cancel.load()) << "no report came from the middle of the archive";
      EXPECT_EQ(tally.Code(), adapter_code::kCancelled);
      EXPECT_EQ(tally.firstProblem, "cancelled: nothing of it kept");
      EXPECT_EQ(Tree(dest), (std::map<std::string, std::string>{{"mine.txt", "mine"}}));
    }
}

// Two entries whose data start at the same byte: A's local header hides B's in its extra field,
// both ending there; the central directory lists B first, or A first. A is stored (C as it lies), B
// is C inflated (D). Each name must get its own entry's data with any workers, as the serial reading
// and every other tool give it.
TEST(ParallelExtraction, EntriesSharingTheirDataEachGetTheirOwn) {
  // D: 321 bytes whose fixed-Huffman deflate takes exactly 321 bytes, found by lengthening a run.
  std::string c, d;
  for (std::size_t literals = 250; literals <= 321 && c.size() != 321; ++literals) {
    d.clear();
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < literals; ++i) {
      seed = seed * 1103515245u + 12345u;
      d.push_back(static_cast<char>((seed >> 16) % 144));  // 8-bit literals, with no repeats to match
    }
    d.resize(321, 'r');
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_FIXED), Z_OK);
    c.assign(1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(d.data());
    z.avail_in = static_cast<uInt>(d.size());
    z.next_out = reinterpret_cast<Bytef*>(c.data());
    z.avail_out = static_cast<uInt>(c.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    c.resize(z.total_out);
    deflateEnd(&z);
  }
  ASSERT_EQ(c.size(), 321u) << "no deflate of 321 bytes";
  const auto le = [](std::string& to, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const auto crcOf = [](const std::string& data) {
    return crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  };
  // A header's fields from the version needed on; a central record adds its own around them.
  const auto fields = [&](std::string& to, int method, const std::string& data, std::size_t extra) {
    le(to, 20, 2), le(to, 0, 2), le(to, method, 2), le(to, 0, 2), le(to, 0x5821, 2);
    le(to, crcOf(data), 4), le(to, 321, 4), le(to, 321, 4), le(to, 8, 2), le(to, extra, 2);
  };
  std::string b;
  le(b, 0x04034b50, 4), fields(b, 8, d, 0), b += "bbbb.txt";
  std::string zip;
  le(zip, 0x04034b50, 4), fields(zip, 0, c, 4 + b.size()), zip += "aaaa.txt";
  const std::size_t bAt = zip.size() + 4;
  le(zip, 0xCAFE, 2), le(zip, b.size(), 2), zip += b;
  zip += c;
  ScratchFolder scratch;
  for (const bool bFirst : {true, false}) {
    std::string whole = zip;
    const std::size_t centralAt = whole.size();
    std::vector records{std::tuple{"bbbb.txt", 8, d, bAt}, std::tuple{"aaaa.txt", 0, c, std::size_t{0}}};
    if (!bFirst) std::swap(records[0], records[1]);
    for (const auto& [name, method, data, at] : records) {
      le(whole, 0x02014b50, 4), le(whole, 0x031E, 2), fields(whole, method, data, 0);
      le(whole, 0, 2), le(whole, 0, 2), le(whole, 0, 2), le(whole, 0100644u << 16, 4), le(whole, at, 4);
      whole += name;
    }
    const std::size_t centralSize = whole.size() - centralAt;
    le(whole, 0x06054b50, 4), le(whole, 0, 4), le(whole, 2, 2), le(whole, 2, 2), le(whole, centralSize, 4);
    le(whole, centralAt, 4), le(whole, 0, 2);
    const std::string archive = scratch / (bFirst ? "b first.zip" : "a first.zip");
    WriteFile(archive, whole);
    for (unsigned workers : {0u, 1u, 2u, 8u, adapters::kAutoWorkers}) {
      SCOPED_TRACE(std::string(bFirst ? "B first" : "A first") + ", workers " + std::to_string(workers));
      const std::string dest = scratch / ((bFirst ? "b first " : "a first ") + std::to_string(workers));
      const Tally tally = adapters::ExtractWithLibarchive(archive, dest + "/", Reader::Zip, nullptr, nullptr, workers);
      EXPECT_EQ(tally.Code(), adapter_code::kSuccess) << tally.firstProblem;
      EXPECT_EQ(Tree(dest), (std::map<std::string, std::string>{{"aaaa.txt", c}, {"bbbb.txt", d}}));
    }
  }
}

// A disk that fills midway: the files kept, the line and the code are the serial reading's, whatever
// the workers, though they write later files first.
TEST(ParallelExtraction, AFullDiskLeavesWhatTheSerialReadingLeaves) {
  ScratchFolder scratch;
  std::vector<hostile::Entry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back({"f" + std::to_string(i) + ".bin", Text(i, 1 << 20)});
  WriteFile(scratch / "big.zip", hostile::BuildArchive(hostile::Format::ZipStored, entries));
  std::optional<std::pair<std::map<std::string, std::string>, std::string>> serial;
  for (unsigned workers : {0u, 1u, 2u, 8u, adapters::kAutoWorkers}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const std::string disk = scratch / ("disk " + std::to_string(workers));
    std::string reason;
    if (!hostile::MountTmpfs(disk, "size=16m", reason)) GTEST_SKIP() << "no tmpfs here: " << reason;
    const Tally tally =
        adapters::ExtractWithLibarchive(scratch / "big.zip", disk + "/dest/", Reader::Zip, nullptr, nullptr, workers);
    EXPECT_EQ(tally.Code(), adapter_code::kDiskFull);
    const auto seen = std::pair{Tree(disk + "/dest"), Describe(tally)};
    if (!serial) {
      serial = seen;
      EXPECT_GT(seen.first.size(), 5u);
      EXPECT_LE(seen.first.size(), 16u);
    } else {
      EXPECT_EQ(seen.first.size(), serial->first.size());
      EXPECT_TRUE(seen.first == serial->first) << "not the serial reading's files";
      EXPECT_EQ(seen.second, serial->second);
    }
  }
}

// Progress comes on the calling thread, summed over the workers, up to the whole archive.
TEST(ParallelExtraction, ProgressIsReportedOnTheCallingThreadUpToTheWhole) {
  ScratchFolder scratch;
  const std::string archive = scratch / "many.zip";
  WriteZip(archive, ManyFiles(800));
  const std::string dest = scratch / "dest";
  const std::thread::id caller = std::this_thread::get_id();
  std::uint64_t last = 0, total = 0;
  int reports = 0;
  bool otherThread = false, backwards = false;
  const adapters::ProgressSink progress = [&](std::uint64_t done, std::uint64_t all) {
    otherThread |= std::this_thread::get_id() != caller;
    backwards |= done < last;
    last = done;
    total = all;
    ++reports;
  };
  const Tally tally = adapters::ExtractWithLibarchive(archive, dest + "/", Reader::Zip, progress, nullptr, 8);
  EXPECT_EQ(tally.Code(), adapter_code::kSuccess);
  EXPECT_EQ(tally.written, 800u + 20u);
  EXPECT_FALSE(otherThread);
  EXPECT_FALSE(backwards);
  EXPECT_GT(reports, 2);
  EXPECT_EQ(last, total);
}

// The processors the program may use: a cgroup's quota, rounded up, and the affinity mask (as
// taskset sets it), not the machine's online count; on one of them it extracts on one thread.
TEST(UsableCpus, FollowTheQuotaAndTheAffinityMask) {
  const std::vector<std::pair<const char*, std::optional<unsigned>>> quotas = {
      {"max 100000\n", std::nullopt}, {"150000 100000\n", 2u}, {"100000 100000", 1u},      {"50000 100000", 1u},
      {"-1 100000", std::nullopt},    {"", std::nullopt},      {"0 100000", std::nullopt}, {"800000 100000", 8u}};
  for (const auto& [text, cpus] : quotas) EXPECT_EQ(adapters::CpusOfQuota(text), cpus) << text;

  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  std::vector<int> mine;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &own)) mine.push_back(cpu);
  }
  ASSERT_FALSE(mine.empty());
  const unsigned all = adapters::UsableCpus();
  EXPECT_LE(all, mine.size());

  ScratchFolder scratch;
  WriteZip(scratch / "a.zip", ManyFiles(100));
  WriteTar(scratch / "a.tar", ManyItems(100));
  // Too few files for two workers, but large enough for threads: read on one thread, with a writer pool.
  std::vector<std::string> few = ManyFiles(10);
  few.push_back(E("noise.bin", RandomBytes(96 << 10, 3), "stored"));
  WriteZip(scratch / "small.zip", few);
  // Too small for any thread at all.
  WriteZip(scratch / "tiny.zip", ManyFiles(2));
  // Two files, but of 4.5 MiB each: a worker for each.
  WriteZip(scratch / "large.zip", {E("one.bin", RandomBytes(9 << 19, 4)), E("two.bin", RandomBytes(9 << 19, 5))});
  // Each pinned thread answers for itself, as a process started under taskset would.
  const auto pinned = [&](std::size_t count, const std::string& name) {
    unsigned usable = 0;
    std::uint64_t parallel = 0, pool = 0;
    std::thread thread([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < count; ++i) CPU_SET(mine[i], &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) return;
      usable = adapters::UsableCpus();
      const std::uint64_t parallelBefore = adapters::detail::ParallelRuns();
      const std::uint64_t poolBefore = adapters::detail::PoolRuns();
      for (const auto& [archive, reader] :
           {std::pair{"a.zip", Reader::Zip}, std::pair{"a.tar", Reader::TarGz}, std::pair{"small.zip", Reader::Zip},
            std::pair{"tiny.zip", Reader::Zip}, std::pair{"large.zip", Reader::Zip}}) {
        const std::string dest = scratch / (name + " " + archive);
        const Tally tally = adapters::ExtractWithLibarchive(scratch / archive, dest + "/", reader, nullptr, nullptr,
                                                            adapters::kAutoWorkers);
        EXPECT_EQ(tally.Code(), adapter_code::kSuccess) << archive;
      }
      parallel = adapters::detail::ParallelRuns() - parallelBefore;
      pool = adapters::detail::PoolRuns() - poolBefore;
    });
    thread.join();
    return std::tuple{usable, parallel, pool};
  };
  const auto [one, oneParallel, onePool] = pinned(1, "one");
  EXPECT_EQ(one, 1u);
  EXPECT_EQ(oneParallel, 0u) << "workers beside the reading thread on one processor";
  EXPECT_EQ(onePool, 0u);
  if (all >= 2) {
    const auto [two, twoParallel, twoPool] = pinned(2, "two");
    EXPECT_EQ(two, 2u);
    EXPECT_EQ(twoParallel, 2u) << "a.zip and large.zip";
    EXPECT_EQ(twoPool, 2u);
  }
}

}  // namespace
}  // namespace navul::test
