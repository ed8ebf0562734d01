#include "platform/posix/adapters/rules/entry_rules.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/posix/adapters/disk/made_names.h"
#include "platform/posix/adapters/disk/outcomes.h"
#include "platform/posix/adapters/rules/entry_names.h"
#include "platform/posix/adapters/rules/passwords.h"
#include "platform/posix/adapters/threads/writer_pool.h"
#include "platform/posix/fd.h"

namespace navul::adapters::detail {

bool FitsAPath(std::size_t folderLength, const std::vector<std::string>& parts) {
  std::size_t length = parts.empty() ? 0 : parts.size() - 1;
  for (const std::string& part : parts) length += part.size();
  return folderLength + length < PATH_MAX;
}

FileJob FileJob::Of(archive_entry* entry) {
  FileJob job;
  job.perm = archive_entry_perm(entry);
  job.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
  job.sparse = archive_entry_sparse_count(entry) > 0;
  job.timeSet = archive_entry_mtime_is_set(entry) != 0;
  job.mtime = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
  job.encrypted = archive_entry_is_data_encrypted(entry) != 0;
  return job;
}

FileEnd FileJob::End(std::int64_t position) const {
  FileEnd end;
  if (sparse && size > position) end.size = size;
  end.timeSet = timeSet;
  end.mtime = mtime;
  return end;
}

void KeepPoolMade(Record& record, WriterPool& pool, bool finish) {
  for (WriterPool::Created& c : finish ? pool.Finish() : pool.Settle()) {
    record.files[c.name] = c.id;
    record.entries.push_back(c.name);
  }
}

EntryRules::Step EntryRules::Entry(archive_entry* entry, const std::string& name) {
  const auto step = [](bool go) { return go ? Step::Go : Step::Stop; };
  if (record_.CancelRequested()) return step(Cancelled());
  std::string_view relative = WithoutRoot(name);
  if (relative.empty() && !name.empty()) relative = ".";  // "/" alone: the destination itself
  if (!SplitSafeName(relative, parts_)) {
    Refuse(tally_, "unsafe name", name);
    return Step::Go;
  }
  const mode_t type = archive_entry_filetype(entry);
  if (parts_.empty()) {
    // "./" is the destination itself
    if (type != AE_IFDIR) Refuse(tally_, "unsafe name", name);
    return Step::Go;
  }
  // Past this no program could open it by its path.
  if (!FitsAPath(record_.folderLength, parts_)) {
    Refuse(tally_, "name too long", name);
    return Step::Go;
  }
  if (archive_entry_is_data_encrypted(entry) || archive_entry_is_metadata_encrypted(entry)) {
    // A file the passwords may open is read with the archive's password, asked for at the first one.
    if (record_.passwords == nullptr || !Decryptable(a_, entry) || type != AE_IFREG) return step(Encrypted(name));
    if (tree_.Folder(parts_, parts_.size() - 1) < 0) return step(CountFailedCall(tally_, errno, name));
    return Step::File;
  }
  if (const char* target = archive_entry_hardlink(entry)) return step(HardLink(target, name));
  // Readers turn a file whose name ends in '/' into a folder and drop its data; a tar folder entry
  // may still declare a size (old tar writers did), and is a folder all the same.
  const bool folderName = name.back() == '/' || name.back() == '\\';
  const bool tarFolder =
      type == AE_IFDIR && a_ != nullptr && (archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
  if (folderName && !tarFolder && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
    Refuse(tally_, "a file named as a folder", name);
    return Step::Go;
  }
  switch (type) {
    case AE_IFDIR:
      return step(Directory(entry, name));
    case AE_IFREG:
      if (tree_.Folder(parts_, parts_.size() - 1) < 0) return step(CountFailedCall(tally_, errno, name));
      return Step::File;
    case AE_IFLNK:
      return step(SymLink(entry, name));
    default:
      Refuse(tally_, "not a file, folder or link", name);
      return Step::Go;
  }
}

EntryRules::Written EntryRules::Counted(int error, const std::string& name) {
  return CountFailedCall(tally_, error, name) ? Written::Go : Written::Stop;
}

EntryRules::Written EntryRules::WriteFile(const std::string& name, const FileJob& job, DataSource& source) {
  if (record_.CancelRequested()) return Cancelled() ? Written::Go : Written::Stop;
  if (!SplitSafeName(WithoutRoot(name), parts_) || parts_.empty()) {
    Refuse(tally_, "unsafe name", name);
    return Written::Go;
  }
  return WriteEntered(name, job, source);
}

EntryRules::Written EntryRules::WriteEntered(const std::string& name, const FileJob& job, DataSource& source) {
  const int dir = tree_.Folder(parts_, parts_.size() - 1);
  if (dir < 0) return Counted(errno, name);
  FileWriter out;
  int createError = 0;
  const auto create = [&] {
    if (out.Create(dir, parts_.back(), FileMode(job.perm), TellingMade() ? Joined(parts_) : std::string())) return true;
    createError = errno;
    return false;
  };
  const auto createFailed = [&] {
    if (PlacedForErrno(createError) == Placed::KeptBack) record_.keptBack.insert(Joined(parts_));
    return Counted(createError, name);
  };
  // An encrypted file's first data comes only after its password was asked: until then nothing of
  // it stands in the folder, where the user would see an empty file while the question is up.
  if (!job.encrypted && !create()) return createFailed();
  std::int64_t position = 0;
  bool cancelled = false;
  int writeError = 0;
  const DataSource::End end = source.Read([&](const void* block, std::size_t size, std::int64_t offset) {
    if (record_.CancelRequested()) {
      cancelled = true;
      return false;
    }
    if (!out.open() && !create()) return false;
    if (!out.Write(block, size, offset)) {
      writeError = errno;
      return false;
    }
    position = offset + static_cast<std::int64_t>(size);
    return true;
  });
  if (createError != 0) return createFailed();
  if (end != DataSource::End::Done) {
    // A half-written file is worse than none.
    out.TakeBack();
    if (!PasswordGiven(name)) return Written::Stop;
    if (cancelled) return Cancelled() ? Written::Go : Written::Stop;
    if (end == DataSource::End::Stopped) return Counted(writeError, name);
    if (source.ReadElsewhere()) return Written::ReadElsewhere;
    return BrokenData(source, name) ? Written::Go : Written::Stop;
  }
  if (!PasswordGiven(name)) return Written::Stop;
  if (!out.open() && !create()) return createFailed();
  FileId made;
  if (!out.Finish(job.End(position), &made)) return Counted(errno, name);
  // Only tar and RAR archives hold hard links, the one thing that looks a written file up: the
  // others need not keep a name and an identity for every file.
  if (MayHoldHardLinks() && made.inode != 0) record_.files[Joined(parts_)] = made;
  Made();
  return Written::Go;
}

EntryRules::Written EntryRules::PoolEntered(const std::string& name, const FileJob& job, DataSource& source) {
  const int dir = tree_.Folder(parts_, parts_.size() - 1);
  if (dir < 0) return Counted(errno, name);
  WriterPool& pool = *pool_;
  if (!pool.Begin(dir, parts_.back(), FileMode(job.perm), Joined(parts_))) return WriteEntered(name, job, source);
  std::int64_t position = 0;
  bool cancelled = false;
  const DataSource::End end = source.Read([&](const void* block, std::size_t size, std::int64_t offset) {
    if (record_.CancelRequested()) {
      cancelled = true;
      return false;
    }
    // No use reading on once a writer failed: the extraction is made again without the pool.
    if (pool.failed()) return false;
    pool.Append(block, size, offset);
    position = offset + static_cast<std::int64_t>(size);
    return true;
  });
  if (end != DataSource::End::Done) {
    pool.Abort();
    if (!PasswordGiven(name)) return Written::Stop;
    if (cancelled) return Cancelled() ? Written::Go : Written::Stop;
    if (end == DataSource::End::Broken) return BrokenData(source, name) ? Written::Go : Written::Stop;
    return Written::Stop;
  }
  if (!PasswordGiven(name)) {
    pool.Abort();
    return Written::Stop;
  }
  pool.End(job.End(position));
  // Counted as made; the record learns of it when the pool settles.
  ++tally_.written;
  return Written::Go;
}

// Not extracted, and noted so that a folder made only to hold it can be removed again.
bool EntryRules::Encrypted(const std::string& name) {
  ++tally_.encrypted;
  tally_.Problem("encrypted: " + name);
  std::string folder;
  for (std::size_t i = 0; i + 1 < parts_.size(); ++i) folder += (i == 0 ? "" : "/") + parts_[i];
  if (!folder.empty()) tally_.encryptedIn.insert(std::move(folder));
  return true;
}

bool EntryRules::PasswordGiven(const std::string& name) {
  if (record_.passwords == nullptr || !record_.passwords->gaveUp()) return true;
  tally_.fatal = adapter_code::kEncrypted;
  tally_.Problem("no password: " + name);
  return false;
}

bool EntryRules::Cancelled() {
  tally_.fatal = adapter_code::kCancelled;
  tally_.Problem("cancelled");
  return false;
}

bool EntryRules::Directory(archive_entry* entry, const std::string& name) {
  if (tree_.Folder(parts_, parts_.size(), FolderMode(archive_entry_perm(entry))) < 0) {
    return CountFailedCall(tally_, errno, name);
  }
  // Set at the end: what is written into the folder would change it again.
  if (archive_entry_mtime_is_set(entry)) {
    record_.folderTimes[Joined(parts_)] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
  }
  ++tally_.written;
  return true;
}

// A file whose data could not be read; false when the extraction must stop.
bool EntryRules::BrokenData(const DataSource& source, const std::string& name) {
  ++tally_.failed;
  tally_.Problem(std::string("broken data: ") + name + " (" + source.Failure() + ")", true);
  if (tally_.fatal == 0) tally_.fatal = source.Code();
  return !source.EndsTheArchive();
}

bool EntryRules::MayHoldHardLinks() const {
  if (a_ == nullptr) return false;
  const int format = archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK;
  return format == ARCHIVE_FORMAT_TAR || format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5;
}

bool EntryRules::SymLink(archive_entry* entry, const std::string& name) {
  const char* raw = archive_entry_symlink(entry);
  if (raw == nullptr) {
    Refuse(tally_, "unreadable link", name);
    return true;
  }
  const std::string target = DecodeEntryName(raw);
  if (!LinkTargetStaysInside(parts_.size() - 1, target)) {
    Refuse(tally_, "link leading outside", name);
    return true;
  }
  const int dir = tree_.Folder(parts_, parts_.size() - 1);
  if (dir < 0) return CountFailedCall(tally_, errno, name);
  const std::string joined = TellingMade() ? Joined(parts_) : std::string();
  if (!joined.empty()) TellMaking(joined);
  if (symlinkat(target.c_str(), dir, parts_.back().c_str()) != 0) return CountFailedCall(tally_, errno, name);
  if (!joined.empty()) TellMade(joined);
  if (archive_entry_mtime_is_set(entry)) {
    // The link's own time, as the archive gives it; the time of what it names is not ours to set.
    const timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
    utimensat(dir, parts_.back().c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  return Made();
}

// Only to a file of this extraction: a file that was there before must not get a second name.
bool EntryRules::HardLink(const char* raw, const std::string& name) {
  // It may name a file the pool is still making.
  if (pool_ != nullptr) KeepPoolMade(record_, *pool_, false);
  std::vector<std::string> target;
  const std::string decoded = DecodeEntryName(raw);
  if (!SplitSafeName(WithoutRoot(decoded), target) || target.empty()) {
    Refuse(tally_, "link leading outside", name);
    return true;
  }
  const auto written = record_.files.find(Joined(target));
  if (written == record_.files.end()) {
    // Its file was kept back (the name existed): so is the link, for the same reason.
    if (record_.keptBack.count(Joined(target)) > 0) {
      ++tally_.keptBack;
      tally_.Problem("exists: " + Joined(target) + " (linked as " + name + ")");
      return true;
    }
    Refuse(tally_, "link to no file of the archive", name);
    return true;
  }
  Fd targetDir(tree_.OpenExistingFolder(target, target.size() - 1));
  struct stat st {};
  if (targetDir.get() < 0 || fstatat(targetDir.get(), target.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode) || st.st_dev != written->second.device || st.st_ino != written->second.inode) {
    Refuse(tally_, "link to no file of the archive", name);
    return true;
  }
  const int dir = tree_.Folder(parts_, parts_.size() - 1);
  if (dir < 0) return CountFailedCall(tally_, errno, name);
  const std::string joined = TellingMade() ? Joined(parts_) : std::string();
  if (!joined.empty()) TellMaking(joined);
  if (linkat(targetDir.get(), target.back().c_str(), dir, parts_.back().c_str(), 0) != 0) {
    return CountFailedCall(tally_, errno, name);
  }
  if (!joined.empty()) TellMade(joined);
  record_.files[Joined(parts_)] = written->second;
  return Made();
}

bool EntryRules::Made() {
  ++tally_.written;
  record_.entries.push_back(Joined(parts_));
  return true;
}

}  // namespace navul::adapters::detail
