#pragma once
// Passwords of encrypted ZIP archives: asked for through the program's window when the first
// encrypted entry is read, tried in the encodings the typed text may have had where the archive was
// made, and kept no longer than the run, wiped.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls.h"

struct archive;
struct archive_entry;

namespace navul {

// A password's bytes, wiped when it goes. It has no way to be printed; a copy is made only on purpose.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view bytes);
  Secret(const Secret& other) : Secret(other.view()) {}
  Secret& operator=(const Secret& other);
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  ~Secret() { Wipe(); }

  std::string_view view() const { return {c_str(), size_}; }
  const char* c_str() const { return data_ ? data_.get() : ""; }
  std::size_t size() const { return size_; }
  bool operator==(const Secret& other) const { return view() == other.view(); }
  void Wipe();

 private:
  std::unique_ptr<char[]> data_;  // size_ bytes and a NUL
  std::size_t size_ = 0;
};

// Asks for the password of the archive at archivePath (UTF-8) over the owner window; wrongBefore
// when a password typed for it did not fit. Nothing for キャンセル. Called on the extraction's thread,
// which waits for the answer.
using PasswordPrompt =
    std::function<std::optional<Secret>(WindowHandle owner, const std::string& archivePath, bool wrongBefore)>;

namespace adapters {

// The byte strings a typed password (UTF-8) may have become in an archive: itself, then in CP932
// (what Japanese Windows tools key on), then in the archive's name encoding (an iconv name, may be
// empty), each once.
std::vector<Secret> PasswordVariants(const Secret& typed, const std::string& nameEncoding);

// One archive's passwords, shared by every reader of it. The first reader in entry order may ask;
// the others (a ZIP's workers) only take the password that reading found right. A password is right
// when a reader of its own reads the entry's data whole with it, check sum included: ZipCrypto
// checks a password by one byte, so one wrong password in 256 passes that check.
class ArchivePasswords {
 public:
  static constexpr int kTries = 3;  // typed passwords before the archive is given up

  // lastRight: the run's last right password, tried first without asking; may be null.
  ArchivePasswords(PasswordPrompt prompt, WindowHandle owner, std::string archivePath, const Secret* lastRight);
  // The same, with the last right password fetched only when an encrypted entry first needs one
  // (from the program, in the reading helper); nothing when there is none.
  using LastRight = std::function<std::optional<Secret>()>;
  ArchivePasswords(PasswordPrompt prompt, WindowHandle owner, std::string archivePath, LastRight lastRight);

  // The archive's own descriptor, for the readers that try a password; else it is opened by its path.
  void ReadFrom(int input) { input_ = input; }
  // Called every kStillReadingBytes of an entry read to try a password: a large entry takes long, and
  // whoever waits for the extraction (the program, for its reading helper) learns that it goes on.
  static constexpr std::size_t kStillReadingBytes = 16 << 20;
  void WhileTrying(std::function<void()> stillReading) { stillReading_ = std::move(stillReading); }
  // Whether no password was given (キャンセル, or the last try was wrong): the archive ends.
  bool gaveUp() const;
  // The password found right for this archive, if any.
  std::optional<Secret> right() const;
  // Whether the next encrypted entry needs asking first: nothing right is known yet.
  bool mayNeedAsking() const;

 private:
  friend class ReaderPasswords;
  // The password of the entry whose header is at header: the one found right, else the run's last
  // right one when it reads the entry, else asked for (when mayAsk) until one does; none when none
  // is given. Only one reader asks.
  std::optional<Secret> For(std::int64_t header, bool mayAsk);
  // Whether candidate reads the entry at header whole (or passes its check where its method is one
  // the reader lacks).
  bool Reads(const Secret& candidate, std::int64_t header);
  std::string NameEncoding();

  PasswordPrompt prompt_;
  WindowHandle owner_;
  std::string archivePath_;
  LastRight lastRight_;
  std::function<void()> stillReading_;
  mutable std::mutex mutex_;
  int input_ = -1;
  std::optional<Secret> right_;
  bool triedLast_ = false;
  int asked_ = 0;
  bool gaveUp_ = false;
  std::optional<std::string> nameEncoding_;
};

// libarchive's passphrase callback for one reader; must outlive the reader. With no archive
// passwords nothing is attached, and an encrypted entry stays unread as before.
class ReaderPasswords {
 public:
  ReaderPasswords(ArchivePasswords* passwords, bool mayAsk) : passwords_(passwords), mayAsk_(mayAsk) {}
  void Attach(archive* a);

 private:
  static const char* Next(archive* a, void* self);

  ArchivePasswords* passwords_;
  bool mayAsk_;
  std::int64_t header_ = -1;  // the entry the password was given for, once: libarchive keeps it
  Secret given_;
};

// Whether an entry is one the passwords may open: data encrypted, names not, in a ZIP.
bool Decryptable(archive* a, archive_entry* entry);

}  // namespace adapters
}  // namespace navul
