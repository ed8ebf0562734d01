// Hostile archives of the kinds only the Linux program reads, dropped as a user drops them: names and
// links leading outside in tar.xz, tar.bz2, tar.zst and 7z, and xz and zstd bombs on a full disk.

#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include <string>
#include <vector>

#include "core/error_lines.h"
#include "core/texts.h"
#include "drop.h"
#include "platform/posix/adapters/extraction.h"
#include "support/archive_builder.h"
#include "support/run_program.h"

namespace hostile {
namespace {

namespace code = navul::adapter_code;

std::string Xz(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t used = 0;
  if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                              data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &used, out.size()) != LZMA_OK) {
    throw std::runtime_error("xz");
  }
  out.resize(used);
  return out;
}

std::string Zstd(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t used = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 1);
  if (ZSTD_isError(used)) throw std::runtime_error("zstd");
  out.resize(used);
  return out;
}

// A tar of one file of size zeros (a multiple of 64 MiB), compressed by pack as streams one after
// the other: the headers, 64 MiB of zeros packed once and repeated, the tar's end.
std::string ZerosTar(std::string (*pack)(const std::string&), std::uint64_t size) {
  const std::size_t chunk = 64u << 20;
  const std::string zeros = pack(std::string(chunk, '\0'));
  std::string out = pack(UstarHeader("zeros.bin", size));
  for (std::uint64_t done = 0; done < size; done += chunk) out += zeros;
  return out + pack(std::string(1024, '\0'));
}

// 4 GiB of zeros in a few hundred KB onto a disk of 1 MiB: the disk-full line, nothing of the archive
// left, and the next archive extracts.
TEST(LinuxKindsBombs, XzAndZstdBombsStopAtTheFullDisk) {
  ScratchFolder scratch;
  const fs::path small = scratch / "small";
  std::string reason;
  if (!MountTmpfs(small, "size=1m", reason)) GTEST_SKIP() << "no tmpfs here: " << reason;
  WriteBytes(scratch / "bomb.tar.xz", ZerosTar(Xz, 4ull << 30));
  WriteBytes(scratch / "bomb.tar.zst", ZerosTar(Zstd, 4ull << 30));
  WriteBytes(scratch / "next.zip", BuildArchive(Format::Zip, {{"good.txt", "good"}}));
  const DropResult result =
      Drop({scratch / "bomb.tar.xz", scratch / "bomb.tar.zst", scratch / "next.zip"}, small / "dest", scratch.path());
  EXPECT_EQ(result.errorLines,
            (std::vector<std::wstring>{
                navul::ExtractionFailedLine("tar32", code::kDiskFull, Wide(scratch / "bomb.tar.xz")),
                navul::ExtractionFailedLine("tar32", code::kDiskFull, Wide(scratch / "bomb.tar.zst"))}));
  EXPECT_FALSE(fs::exists(small / "dest" / "zeros.bin"));
  EXPECT_EQ(ReadBytes(small / "dest" / "good.txt"), "good");
}

// The same hostile tar in every compression: the good file is extracted, the names and links that
// lead outside are refused and counted (four: l/through.txt then lands in a folder l of its own),
// nothing is written outside, and the next archive extracts.
TEST(LinuxKindsHostile, NamesAndLinksLeadingOutsideAreRefusedInEveryCompression) {
  ScratchFolder scratch;
  const std::string tar = BuildArchive(Format::Tar, {{"good.txt", "good"},
                                                     {"../up.txt", "evil"},
                                                     {"/../abs.txt", "evil"},
                                                     {"l", "", AE_IFLNK, 0777, ".."},
                                                     {"l/through.txt", "evil"},
                                                     {"out", "", AE_IFLNK, 0777, "/tmp"}});
  WriteBytes(scratch / "plain.tar", tar);
  ASSERT_TRUE(navul::test::RunQuietly(scratch.path(), {"sh", "-c", "bzip2 -c plain.tar > b.tar.bz2"}));
  WriteBytes(scratch / "x.tar.xz", Xz(tar));
  WriteBytes(scratch / "z.tar.zst", Zstd(tar));
  // 7z keeps a link as a link (-snl); 7zz itself refuses to store a name with "..".
  fs::create_directories(scratch / "src");
  WriteBytes(scratch / "src/good.txt", "good");
  fs::create_symlink("/etc", scratch / "src/out");
  ASSERT_TRUE(
      navul::test::RunQuietly(scratch / "src", {"7zz", "a", "-bd", "-bso0", "-snl", "../s.7z", "good.txt", "out"}));
  WriteBytes(scratch / "next.zip", BuildArchive(Format::Zip, {{"next.txt", "next"}}));
  const fs::path dest = scratch / "dest";
  const std::vector<std::pair<fs::path, unsigned>> archives{{scratch / "plain.tar", 4},
                                                            {scratch / "x.tar.xz", 4},
                                                            {scratch / "b.tar.bz2", 4},
                                                            {scratch / "z.tar.zst", 4},
                                                            {scratch / "s.7z", 1}};
  for (const auto& [archive, refused] : archives) {
    SCOPED_TRACE(archive.string());
    fs::remove_all(dest);
    const DropResult result = Drop({archive, scratch / "next.zip"}, dest, scratch.path());
    EXPECT_EQ(result.errorLines,
              std::vector<std::wstring>{navul::CountLine(navul::texts::kRefusedEntries, refused, Wide(archive))});
    EXPECT_EQ(ReadBytes(dest / "good.txt"), "good");
    EXPECT_EQ(ReadBytes(dest / "next.txt"), "next");
    EXPECT_FALSE(fs::exists(scratch / "up.txt"));
    EXPECT_FALSE(fs::exists(scratch / "abs.txt"));
    EXPECT_FALSE(fs::exists(scratch / "through.txt"));
    EXPECT_FALSE(fs::is_symlink(dest / "out"));
    EXPECT_FALSE(fs::is_symlink(dest / "l"));
  }
}

}  // namespace
}  // namespace hostile
