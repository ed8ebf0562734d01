#pragma once
// Hostile archives written with libarchive's writer: it takes any name, absolute and ".." ones
// included, and any entry type (links, hard links, devices, FIFOs), with any mode bits.

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/lzh_writer.h"

namespace hostile {

struct Entry {
  Entry(std::string n, std::string d = "", mode_t t = AE_IFREG, mode_t p = 0644, std::string link = "",
        std::string hard = "")
      : name(std::move(n)), data(std::move(d)), type(t), perm(p), symlink(std::move(link)), hardlink(std::move(hard)) {}
  std::string name;  // raw bytes, written as they are
  std::string data;
  mode_t type = AE_IFREG;
  mode_t perm = 0644;
  std::string symlink;             // for AE_IFLNK
  std::string hardlink;            // makes the entry a hard link to this name
  std::int64_t declaredSize = -1;  // the size in the header; the data's size when negative
};

// ZipEncrypted: traditional, password "secret"; Tar: uncompressed, for the tests to compress as they like.
enum class Format { Zip, TarGz, ZipStored, Lzh, ZipEncrypted, Tar };

// LZH, which libarchive cannot write: see support/lzh_writer.h. Regular files only.
inline std::string BuildLzh(const std::vector<Entry>& entries) {
  std::vector<navul::test::LzhFile> files;
  for (const Entry& e : entries) files.push_back({e.name, e.data});
  return navul::test::LzhBytes(files);
}

inline std::string BuildArchive(Format format, const std::vector<Entry>& entries) {
  if (format == Format::Lzh) return BuildLzh(entries);
  archive* a = archive_write_new();
  if (format == Format::TarGz || format == Format::Tar) {
    archive_write_set_format_pax_restricted(a);
    if (format == Format::TarGz) archive_write_add_filter_gzip(a);
  } else {
    archive_write_set_format_zip(a);
    if (format == Format::ZipStored) archive_write_set_options(a, "zip:compression=store");
    if (format == Format::ZipEncrypted && (archive_write_set_options(a, "zip:encryption=zipcrypt") != ARCHIVE_OK ||
                                           archive_write_set_passphrase(a, "secret") != ARCHIVE_OK)) {
      throw std::runtime_error("no ZIP encryption in this libarchive");
    }
  }
  std::vector<char> buffer(64 << 20);
  std::size_t used = 0;
  if (archive_write_open_memory(a, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    archive_entry_set_mtime(entry, 1700000000, 0);
    if (e.type == AE_IFLNK) archive_entry_copy_symlink(entry, e.symlink.c_str());
    if (!e.hardlink.empty()) archive_entry_copy_hardlink(entry, e.hardlink.c_str());
    if (e.type == AE_IFCHR || e.type == AE_IFBLK)
      archive_entry_set_rdevmajor(entry, 1), archive_entry_set_rdevminor(entry, 3);
    const bool hasData = e.type == AE_IFREG && e.hardlink.empty();
    archive_entry_set_size(
        entry, hasData ? (e.declaredSize >= 0 ? e.declaredSize : static_cast<std::int64_t>(e.data.size())) : 0);
    if (archive_write_header(a, entry) < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a));
    if (hasData && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// A ustar header of a regular file (type '0') of that size, with its check sum.
inline std::string UstarHeader(const std::string& name, std::uint64_t size, char type = '0') {
  std::string header(512, '\0');
  const auto field = [&header](std::size_t at, const std::string& text) { header.replace(at, text.size(), text); };
  char octal[16];
  field(0, name);
  field(100, "0000644");
  field(108, "0000000");
  field(116, "0000000");
  std::snprintf(octal, sizeof octal, "%011llo", static_cast<unsigned long long>(size));
  field(124, octal);
  field(136, "14000000000");
  field(148, "        ");
  header[156] = type;
  field(257, "ustar");
  field(263, "00");
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  std::snprintf(octal, sizeof octal, "%06o", sum);
  field(148, octal);
  return header;
}

// A tar.gz of small files (before) and one file of `size` zeros (a multiple of 64 MiB), made in a
// moment: one gzip member of 64 MiB of zeros repeated, between a member with the tar headers and
// one with the tar's end.
inline std::string BuildZerosTarGz(const std::string& name, std::uint64_t size,
                                   const std::vector<std::pair<std::string, std::string>>& before = {}) {
  const auto gzip = [](const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("zlib");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
  std::string small;
  for (const auto& [entry, data] : before) {
    small += UstarHeader(entry, data.size()) + data;
    small.append((512 - data.size() % 512) % 512, '\0');
  }
  const std::string header = small + UstarHeader(name, size);
  const std::size_t chunk = 64u << 20;
  const std::string zeros = gzip(std::string(chunk, '\0'));
  std::string out = gzip(header);
  for (std::uint64_t done = 0; done < size; done += chunk) out += zeros;
  return out + gzip(std::string(1024, '\0'));
}

// A ZIP of small stored files followed by `size` zeros deflated, made in well under a second for
// gigabytes: one 64 MiB chunk is deflated once with a full flush, which leaves the stream as it
// was, and repeated. size is a multiple of 64 MiB below 4 GiB.
inline std::string BuildZerosZip(const std::vector<std::pair<std::string, std::string>>& before,
                                 const std::string& name, std::uint32_t size) {
  const std::size_t chunk = 64u << 20;
  std::string deflated;
  {
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
    const std::string zeros(chunk, '\0');
    const auto run = [&z](const std::string& in, int flush) {
      std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 64, '\0');
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
      z.avail_in = static_cast<uInt>(in.size());
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      if (deflate(&z, flush) == Z_STREAM_ERROR || z.avail_in != 0) throw std::runtime_error("zlib");
      out.resize(out.size() - z.avail_out);
      return out;
    };
    deflated = run(zeros, Z_FULL_FLUSH);
    const std::string again = run(zeros, Z_FULL_FLUSH);
    for (std::uint64_t done = 2 * chunk; done <= size; done += chunk) deflated += again;
    deflated += run({}, Z_FINISH);
    deflateEnd(&z);
  }
  uLong zerosCrc = crc32(0, nullptr, 0);
  {
    const std::string zeros(chunk, '\0');
    const uLong chunkCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(chunk));
    for (std::uint64_t done = 0; done < size; done += chunk) zerosCrc = crc32_combine(zerosCrc, chunkCrc, chunk);
  }
  std::string out, central;
  const auto le = [](std::string& to, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  std::uint16_t count = 0;
  const auto add = [&](const std::string& entry, std::uint16_t method, std::uint32_t crc, const std::string& data,
                       std::uint32_t length) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    for (std::string* to : {&out, &central}) {
      const bool local = to == &out;
      le(*to, local ? 0x04034b50 : 0x02014b50, 4);
      if (!local) le(*to, 0x031E, 2);  // made on Unix
      le(*to, 20, 2);
      le(*to, 0, 2);
      le(*to, method, 2);
      le(*to, 0, 2);       // time
      le(*to, 0x5821, 2);  // date: 2024-01-01
      le(*to, crc, 4);
      le(*to, data.size(), 4);
      le(*to, length, 4);
      le(*to, entry.size(), 2);
      le(*to, 0, 2);
      if (!local) {
        le(*to, 0, 2);
        le(*to, 0, 2);
        le(*to, 0, 2);
        le(*to, 0100644u << 16, 4);
        le(*to, offset, 4);
      }
      *to += entry;
    }
    out += data;
    ++count;
  };
  for (const auto& [entry, data] : before) {
    add(entry, 0,
        static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))),
        data, static_cast<std::uint32_t>(data.size()));
  }
  add(name, 8, static_cast<std::uint32_t>(zerosCrc), deflated, size);
  const auto centralAt = static_cast<std::uint32_t>(out.size());
  out += central;
  le(out, 0x06054b50, 4);
  le(out, 0, 4);
  le(out, count, 2);
  le(out, count, 2);
  le(out, central.size(), 4);
  le(out, centralAt, 4);
  le(out, 0, 2);
  return out;
}

}  // namespace hostile
