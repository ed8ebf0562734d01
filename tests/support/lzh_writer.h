#pragma once
// LZH archives, which libarchive cannot write: level-0 headers of stored ("-lh0-") files with the name
// bytes as given (Japanese tools write CP932 and '\' between folders). Regular files only.

#include <string>
#include <vector>

namespace navul::test {

struct LzhFile {
  std::string name;  // the name bytes
  std::string data;
};

std::string LzhBytes(const std::vector<LzhFile>& files);

}  // namespace navul::test
