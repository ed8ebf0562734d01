#pragma once
// Helpers for the adapter tests: scratch folders, archives made on the spot, and reading back what
// an extraction wrote.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/adapters/adapter_archivers.h"
#include "support/kinds.h"
#include "support/scratch_folder.h"

namespace navul::test {

std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& utf8);

// The command text that the command table builds for an archive and a folder, as UTF-8 bytes.
std::string CommandFor(const std::string& archive, const std::string& folder);

void WriteFile(const std::string& path, const std::string& bytes);
// size bytes of noise, the same for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);  // without following a final link
std::string CurrentFolder();

// Everything below root: relative path -> file content, "<dir>" for folders, "-> target" for links.
std::map<std::string, std::string> Tree(const std::string& root);
// Makes root and, below it, each file with its content; "<dir>" makes a folder. Parents come first.
void WriteTree(const std::string& root, const std::map<std::string, std::string>& files);

// Runs a program by argument vector in a folder, with an optional LC_ALL; its exit status.
int RunProgram(const std::vector<std::string>& args, const std::string& workDir, const std::string& lcAll = "");
bool HaveProgram(const std::string& name);

// One entry for the archive writers.
struct Item {
  enum class Kind { File, Folder, Symlink, Hardlink, Fifo, CharDevice };
  Item(std::string name_, std::string data_ = {}, Kind kind_ = Kind::File, std::string link_ = {}, mode_t mode_ = 0644)
      : name(std::move(name_)), data(std::move(data_)), kind(kind_), link(std::move(link_)), mode(mode_) {}
  std::string name;  // the name bytes
  std::string data;
  Kind kind;
  std::string link;  // link target
  mode_t mode;
};
// A gzip-compressed tar (libarchive's writer, GNU tar format).
void WriteTarGz(const std::string& path, const std::vector<Item>& items);
// A ZIP written by libarchive with the password "secret"; encryption is "zipcrypt" or "aes256".
void WriteEncryptedZip(const std::string& path, const std::vector<Item>& items, const std::string& encryption);
// The same as an uncompressed tar.
void WriteTar(const std::string& path, const std::vector<Item>& items);
// An uncompressed tar in one of libarchive's formats by name ("gnutar", "ustar", "v7tar", ...).
void WriteTar(const std::string& path, const std::vector<Item>& items, const char* format);
// A plain gzip-compressed file.
void WriteGz(const std::string& path, const std::string& data);

// A ZIP with exact name bytes, through make_zip.py; each entry as that script takes it.
void WriteZip(const std::string& path, const std::vector<std::string>& entries);
std::string Hex(const std::string& bytes);

// An LZH archive of stored (-lh0-) files with level-0 headers and exact name bytes.
void WriteLzh(const std::string& path, const std::vector<Item>& items);

struct Extraction {
  ArchiverResult result;
};
// Calls library's entry through the adapters.
Extraction Extract(const std::string& library, const std::string& entry, const std::string& command);

std::string Cp932(const std::wstring& text);                                 // through iconv
std::string Encoded(const std::string& encoding, const std::wstring& text);  // through iconv

}  // namespace navul::test
