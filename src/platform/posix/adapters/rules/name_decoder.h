#pragma once
// One archive's names as UTF-8: those that are not UTF-8 all in one encoding, decided at the first
// of them from the names of the whole archive, read ahead on a descriptor of its own.

#include <archive.h>

#include <string>

#include "platform/posix/adapters/extraction.h"
#include "platform/posix/adapters/sources/stream_source.h"

namespace navul::adapters::detail {

// libarchive's LZH reader turns each name into Unicode through the locale. Read as ISO-8859-1, every
// byte becomes the character of the same number, and the name's own bytes come back unchanged.
inline constexpr const char* kLzhNamesAsBytes = "lha:hdrcharset=ISO-8859-1";

class NameDecoder {
 public:
  // gz: the extraction's own reader of compressed input, nullptr for other input.
  NameDecoder(int input, const std::string& archivePath, Reader reader, const StreamSource* gz)
      : input_(input), archivePath_(archivePath), reader_(reader), gz_(gz) {}

  // From the LZH reader's second reading on, names come as kLzhNamesAsBytes gives them.
  void ReadLzhNamesAsBytes() { lzhBytes_ = true; }

  std::string Decode(archive* a, const char* name);

 private:
  int input_;
  const std::string& archivePath_;
  Reader reader_;
  const StreamSource* gz_;
  bool lzhBytes_ = false;
  bool decided_ = false;
  std::string encoding_;
};

}  // namespace navul::adapters::detail
