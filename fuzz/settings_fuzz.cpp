// The settings file on arbitrary bytes, in CP932 and in UTF-8: reading never fails, the reader
// through a file store agrees with the decoder, and what was read survives a write and a read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "platform/posix/code_page/iconv_code_page.h"

namespace {

using navul::CodePage;
using navul::History;
using navul::Options;

class MemoryStore : public navul::FileStore {
 public:
  std::optional<std::string> ReadFile(const std::wstring& path, std::size_t limit) override {
    const auto it = files.find(path);
    if (it == files.end() || it->second.size() > limit) return std::nullopt;
    return it->second;
  }
  std::optional<std::wstring> CreateTemporaryFile(const std::wstring& path) override {
    const std::wstring name = path + L".tmp";
    files[name];
    return name;
  }
  bool WriteFile(const std::wstring& path, std::string_view bytes) override {
    files[path] = std::string(bytes);
    return true;
  }
  bool Rename(const std::wstring& from, const std::wstring& to) override {
    const auto it = files.find(from);
    if (it == files.end()) return false;
    files[to] = it->second;
    files.erase(it);
    return true;
  }
  void Remove(const std::wstring& path) override { files.erase(path); }
  std::map<std::wstring, std::string> files;
};

[[noreturn]] void Fail(const char* what, std::size_t slot) {
  std::fprintf(stderr, "settings invariant broken: %s (item %zu)\n", what, slot);
  std::abort();
}

// Items of a settings pair that no reader can produce, so that an unread item shows.
void FillUnread(History& history, Options& options) {
  history.fill(L"\x1unread\x1");
  options = {77, 77, 77};
}

void Check(std::string_view bytes, const CodePage& codePage) {
  History history{};
  Options options{};
  navul::DecodeSettings(bytes, codePage, history, options);

  const std::wstring folder = L"/cfg";
  MemoryStore store;
  store.files[navul::SettingsReadPath(folder, navul::kPosixPaths)] = std::string(bytes);
  History viaStore{};
  Options viaStoreOptions{};
  navul::ReadSettings(folder, viaStore, viaStoreOptions, codePage, store, navul::kPosixPaths);
  if (bytes.size() > navul::kSettingsReadLimit) {
    if (viaStore != History{} || viaStoreOptions != Options{}) Fail("ReadSettings read a file over its limit", 0);
  } else if (viaStore != history || viaStoreOptions != options) {
    Fail("ReadSettings differs from DecodeSettings", 0);
  }

  // Written and read back, every item is read, and each text the code page holds comes back as it was.
  const std::string encoded = navul::EncodeSettings(history, options, codePage);
  History again;
  Options againOptions;
  FillUnread(again, againOptions);
  navul::DecodeSettings(encoded, codePage, again, againOptions);
  for (std::size_t i = 0; i < history.size(); ++i) {
    std::string itemBytes;
    if (codePage.Encode(history[i], itemBytes)) {
      if (again[i] != history[i]) Fail("text changed by a write and a read", i);
    } else if (again[i] == L"\x1unread\x1") {
      Fail("text item not read back", i);
    }
  }
  if (againOptions != options) Fail("option changed by a write and a read", 0);

  // The same through WriteSettings: the file is replaced whole and reads back the same.
  if (!navul::WriteSettings(folder, history, options, codePage, store, navul::kPosixPaths))
    Fail("WriteSettings failed on a store that never fails", 0);
  if (store.files.size() != 1) Fail("WriteSettings left a temporary file", 0);
  if (store.files.begin()->second != encoded) Fail("WriteSettings wrote other bytes than EncodeSettings", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const navul::IconvCodePage cp932("CP932");
  static const navul::IconvCodePage utf8("UTF-8");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes, cp932);
  Check(bytes, utf8);
  return 0;
}
