/*
 * Builds an archive in memory as a run of entries, one header with its stored bytes per input
 * file, and closes it with a zero byte where the next header's size would stand.
 */
#include "lzh_writer.h"

#include <cstdint>

namespace navul::test {

namespace {

std::uint16_t Crc16(const std::string& data) {
  unsigned crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    // Bits go through low end first, starting from 0, so empty data gives 0.
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<std::uint16_t>(crc);
}

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string LzhBytes(const std::vector<LzhFile>& files) {
  std::string out;
  for (const LzhFile& file : files) {
    std::string header = "-lh0-";
    PutLittleEndian(header, static_cast<std::uint32_t>(file.data.size()), 4);
    PutLittleEndian(header, static_cast<std::uint32_t>(file.data.size()), 4);
    PutLittleEndian(header, 0x5A210000, 4);  // an MS-DOS time stamp
    header += '\x20';                        // archive attribute
    header += '\0';                          // header level 0
    header += static_cast<char>(file.name.size());
    header += file.name;
    PutLittleEndian(header, Crc16(file.data), 2);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    // Size and checksum cover the bytes after these two: a 5-byte name gives 20 + 5 + 2 = 27.
    out += static_cast<char>(header.size());
    out += static_cast<char>(sum & 0xFF);
    out += header;
    out += file.data;
  }
  out += '\0';
  return out;
}

}  // namespace navul::test
