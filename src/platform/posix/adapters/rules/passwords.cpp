#include "platform/posix/adapters/rules/passwords.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <iconv.h>
#include <string.h>
#include <unistd.h>

#include <utility>

#include "platform/posix/adapters/rules/entry_names.h"

namespace navul {

Secret::Secret(std::string_view bytes) : data_(new char[bytes.size() + 1]), size_(bytes.size()) {
  if (!bytes.empty()) memcpy(data_.get(), bytes.data(), bytes.size());
  data_[size_] = '\0';
}

Secret& Secret::operator=(const Secret& other) {
  if (this != &other) *this = Secret(other);
  return *this;
}

Secret::Secret(Secret&& other) noexcept : data_(std::move(other.data_)), size_(other.size_) { other.size_ = 0; }

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    Wipe();
    data_ = std::move(other.data_);
    size_ = other.size_;
    other.size_ = 0;
  }
  return *this;
}

void Secret::Wipe() {
  if (data_) explicit_bzero(data_.get(), size_ + 1);
  data_.reset();
  size_ = 0;
}

namespace adapters {

namespace {

// The typed text in another encoding; nothing when it has a character the encoding lacks. Every
// buffer it passes through is wiped.
std::optional<Secret> Converted(const Secret& utf8, const std::string& encoding) {
  const iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // No encoding here takes more than four bytes for a character of UTF-8's one to four.
  const std::size_t room = utf8.size() * 4 + 4;
  std::unique_ptr<char[]> out(new char[room]);
  std::string input(utf8.view());
  char* in = input.data();
  std::size_t inLeft = input.size();
  char* at = out.get();
  std::size_t outLeft = room;
  const bool whole = iconv(cd, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1) &&
                     iconv(cd, nullptr, nullptr, &at, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  std::optional<Secret> converted;
  if (whole) converted.emplace(std::string_view(out.get(), room - outLeft));
  explicit_bzero(out.get(), room);
  explicit_bzero(input.data(), input.size());
  return converted;
}

void AddOnce(std::vector<Secret>& list, Secret candidate) {
  for (const Secret& s : list) {
    if (s == candidate) return;
  }
  list.push_back(std::move(candidate));
}

// The one encoding of the archive's names that are not UTF-8, as the extraction decides it;
// empty when all are.
std::string DecideFromNames(const std::string& archivePath) {
  std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
  if (!a) return {};
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) return {};
  std::vector<std::string> names;
  archive_entry* entry = nullptr;
  while (names.size() < 4096 && archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname(entry);
    if (name != nullptr && !IsValidUtf8(name)) names.emplace_back(name);
  }
  return names.empty() ? std::string() : DecideNameEncoding(names, NameOrigin::Zip);
}

}  // namespace

std::vector<Secret> PasswordVariants(const Secret& typed, const std::string& nameEncoding) {
  std::vector<Secret> variants;
  variants.push_back(typed);
  if (IsAscii(typed.view())) return variants;  // the same bytes in every encoding here
  for (const std::string& encoding : {std::string("CP932"), nameEncoding}) {
    if (encoding.empty()) continue;
    if (std::optional<Secret> converted = Converted(typed, encoding)) AddOnce(variants, std::move(*converted));
  }
  return variants;
}

ArchivePasswords::ArchivePasswords(PasswordPrompt prompt, WindowHandle owner, std::string archivePath,
                                   const Secret* lastRight)
    : ArchivePasswords(
          std::move(prompt), owner, std::move(archivePath),
          lastRight == nullptr ? LastRight() : LastRight([lastRight] { return std::optional(*lastRight); })) {}

ArchivePasswords::ArchivePasswords(PasswordPrompt prompt, WindowHandle owner, std::string archivePath,
                                   LastRight lastRight)
    : prompt_(std::move(prompt)),
      owner_(owner),
      archivePath_(std::move(archivePath)),
      lastRight_(std::move(lastRight)) {}

bool ArchivePasswords::gaveUp() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gaveUp_;
}

std::optional<Secret> ArchivePasswords::right() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return right_;
}

bool ArchivePasswords::mayNeedAsking() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !right_ && !gaveUp_;
}

std::optional<Secret> ArchivePasswords::For(std::int64_t header, bool mayAsk) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (right_ || gaveUp_ || !mayAsk) return right_;
  if (lastRight_ && !triedLast_) {
    triedLast_ = true;
    if (std::optional<Secret> last = lastRight_(); last && Reads(*last, header)) return right_ = std::move(*last);
  }
  while (asked_ < kTries && prompt_) {
    const bool wrongBefore = asked_ > 0;
    ++asked_;
    // Only this reader asks; the others wait for nothing but right_, which stays unset meanwhile.
    lock.unlock();
    std::optional<Secret> typed = prompt_(owner_, archivePath_, wrongBefore);
    lock.lock();
    if (!typed) break;
    for (Secret& candidate : PasswordVariants(*typed, IsAscii(typed->view()) ? std::string() : NameEncoding())) {
      if (Reads(candidate, header)) return right_ = std::move(candidate);
    }
  }
  gaveUp_ = true;
  return std::nullopt;
}

namespace {

struct OneCandidate {
  const Secret* candidate;
  bool given = false;
};

const char* GiveOnce(archive*, void* data) {
  auto* one = static_cast<OneCandidate*>(data);
  if (one->given) return nullptr;
  one->given = true;
  return one->candidate->c_str();
}

}  // namespace

bool ArchivePasswords::Reads(const Secret& candidate, std::int64_t header) {
  // A descriptor of its own on the same file, so that the extraction's place in it stays.
  int fd = -1;
  if (input_ >= 0) fd = open(("/proc/self/fd/" + std::to_string(input_)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fd = open(archivePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  OneCandidate one{&candidate};
  bool whole = false;
  {
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    if (a) {
      archive_read_support_format_zip(a.get());
      archive_read_set_passphrase_callback(a.get(), &one, GiveOnce);
      archive_entry* entry = nullptr;
      if (archive_read_open_fd(a.get(), fd, 64 * 1024) == ARCHIVE_OK) {
        while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
          if (archive_read_header_position(a.get()) != header) continue;
          const void* block = nullptr;
          std::size_t size = 0;
          la_int64_t offset = 0;
          int r = ARCHIVE_OK;
          std::size_t sinceTold = 0;
          while ((r = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            sinceTold += size;
            if (sinceTold >= kStillReadingBytes && stillReading_) {
              stillReading_();
              sinceTold = 0;
            }
          }
          // A method the reader lacks is told past the password's check: the password cannot be
          // proven here, and the extraction then tells of the method, as without a password.
          const char* error = archive_error_string(a.get());
          whole = r == ARCHIVE_EOF || (error != nullptr && strstr(error, "Unsupported") != nullptr);
          break;
        }
      }
    }
  }
  close(fd);
  return whole;
}

std::string ArchivePasswords::NameEncoding() {
  if (!nameEncoding_) nameEncoding_ = DecideFromNames(archivePath_);
  return *nameEncoding_;
}

void ReaderPasswords::Attach(archive* a) {
  if (passwords_ != nullptr && a != nullptr) archive_read_set_passphrase_callback(a, this, Next);
}

// libarchive calls this when none of the passwords it holds fits the entry; it keeps the one given
// and tries it first at later entries. One password an entry: a second call there means none fits.
const char* ReaderPasswords::Next(archive* a, void* data) {
  auto* self = static_cast<ReaderPasswords*>(data);
  const std::int64_t header = archive_read_header_position(a);
  if (header == self->header_) return nullptr;
  self->header_ = header;
  std::optional<Secret> password = self->passwords_->For(header, self->mayAsk_);
  if (!password) return nullptr;
  self->given_ = std::move(*password);
  return self->given_.c_str();
}

bool Decryptable(archive* a, archive_entry* entry) {
  return a != nullptr && (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP &&
         archive_entry_is_data_encrypted(entry) && !archive_entry_is_metadata_encrypted(entry);
}

}  // namespace adapters
}  // namespace navul
