#pragma once
// The settings file: 21 quoted destination folders, then the three option values, each line ended
// by CR LF, in the 8-bit code page.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"
#include "path_style.h"

namespace navul {

using History = std::array<std::wstring, 21>;
// The three check boxes' values, stored in this order after the history.
template <typename Value>
struct CheckBoxValues {
  Value makeFolder{};  // a folder named after each archive
  Value openFolder{};  // open the destination folder afterwards
  Value folderTree{};  // open it with the folder tree
  bool operator==(const CheckBoxValues&) const = default;
};
using Options = CheckBoxValues<std::uint8_t>;

// The real file is about 1 KB; a longer one was not written by this program and is not read at all.
inline constexpr std::size_t kSettingsReadLimit = 64 * 1024;

// The file operations the settings need. WriteFile creates or replaces a whole file; Rename replaces
// the target. Every call reports success, so a failing disk can be simulated.
class FileStore {
 public:
  virtual ~FileStore() = default;
  // The whole file when it is a regular file of at most `limit` bytes; nothing otherwise (missing, a
  // folder, a FIFO, a device, longer). Never waits for a writer.
  virtual std::optional<std::string> ReadFile(const std::wstring& path, std::size_t limit) = 0;
  // Makes a new empty file beside `path`, named path + a suffix that no other file has (so two programs
  // saving at once never share one), and gives its name; nothing when none could be made.
  virtual std::optional<std::wstring> CreateTemporaryFile(const std::wstring& path) = 0;
  virtual bool WriteFile(const std::wstring& path, std::string_view bytes) = 0;
  virtual bool Rename(const std::wstring& from, const std::wstring& to) = 0;
  virtual void Remove(const std::wstring& path) = 0;
};

// History and options from the list and check box values; entries beyond 21 and entries
// holding a double-quote (which could not be read back) are not stored.
void FillSettings(const std::vector<std::wstring>& list, const CheckBoxValues<int>& checkValues, History& history,
                  Options& options);

std::string EncodeSettings(const History& history, const Options& options, const CodePage& codePage);

// Reads what it can; every item it cannot read keeps its value. Never throws.
void DecodeSettings(std::string_view bytes, const CodePage& codePage, History& history, Options& options);

// folder + separator (unless it ends in one) + file name.
std::wstring SettingsWritePath(const std::wstring& folder, PathStyle style = kNativePaths);
// folder + separator + file name (a doubled separator at a root folder names the same file).
std::wstring SettingsReadPath(const std::wstring& folder, PathStyle style = kNativePaths);

// Writes a temporary file of its own beside the settings file and renames it over the old one, so a
// failed write leaves the old file whole. False when the file could not be replaced.
bool WriteSettings(const std::wstring& folder, const History& history, const Options& options, const CodePage& codePage,
                   FileStore& files, PathStyle style = kNativePaths);

// A file that cannot be read whole within kSettingsReadLimit changes nothing, as if there were none.
void ReadSettings(const std::wstring& folder, History& history, Options& options, const CodePage& codePage,
                  FileStore& files, PathStyle style = kNativePaths);

}  // namespace navul
