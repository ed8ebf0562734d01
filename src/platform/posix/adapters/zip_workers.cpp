// The files of a ZIP archive written by several threads. The archive is read once in entry order
// on this thread, which makes what touches the tree's shape (folders, links, refusals) exactly as the
// serial reading makes them, and every file that depends on an earlier one (a name twice, a name
// below a file) once that one is made; the other regular files are jobs for the workers
// (OrderedJobs). A worker reads a stored or deflated file's data raw, where the pairing of the two
// readings of the central directory (zip_pairing.h) lets it, and inflates it itself; any other file,
// and one whose raw data does not come out right, it reads through a libarchive reader of its own,
// skipping forward to it. Either way the file is written by the same rules and file writer as in
// the serial reading. The outcomes are merged in entry order, so that the counts, the code and the
// first problem are those of a serial reading.

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/posix/adapters/adapter_archivers.h"
#include "platform/posix/adapters/disk/outcomes.h"
#include "platform/posix/adapters/disk/path_list.h"
#include "platform/posix/adapters/rules/entry_names.h"
#include "platform/posix/adapters/rules/entry_rules.h"
#include "platform/posix/adapters/rules/name_decoder.h"
#include "platform/posix/adapters/rules/passwords.h"
#include "platform/posix/adapters/sources/libarchive_reader.h"
#include "platform/posix/adapters/sources/zip_entry_data.h"
#include "platform/posix/adapters/sources/zip_pairing.h"
#include "platform/posix/adapters/test_seam.h"
#include "platform/posix/adapters/threads/ordered_jobs.h"
#include "platform/posix/adapters/zip_workers.h"

namespace navul::adapters {

namespace detail {

namespace {

// What a libarchive reader of a ZIP holds for each entry of its central directory, about: a worker's
// reader holds it all again.
constexpr std::size_t kReaderBytesPerEntry = 320;

// What a worker needs to read a file's data raw and make the file without its reader: where it
// stands in the central directory and where libarchive found its data, and its header's fields.
struct RawCandidate {
  std::uint64_t central = 0;
  std::int64_t dataOffset = -1;
  FileJob job;
};

// One entry and what became of it. It stays where it is made (a deque): workers and waits hold it.
struct Outcome {
  std::string name;                 // decoded as the serial reading decodes it
  bool file = false;                // left to the workers
  std::optional<RawCandidate> raw;  // when a worker may read its data raw
  bool stop = false;                // the extraction stopped here
  bool abandoned = false;           // not made, for a stop elsewhere
  std::atomic<bool> done{false};    // a worker has made it (or given it up)
  // What the entry counted: most often only what it wrote; a whole tally only where there is more.
  std::uint32_t written = 0;
  std::unique_ptr<Tally> more;
  std::uint64_t hash = 0;            // of its folded name, for a file left to the workers
  PathList entries;                  // files and links made
  std::vector<std::string> folders;  // folders made, outermost first
  std::vector<std::pair<std::string, timespec>> folderTimes;
};

void Keep(Outcome& outcome, Tally&& tally) {
  const bool plain = tally.keptBack == 0 && tally.refused == 0 && tally.encrypted == 0 && tally.failed == 0 &&
                     tally.fatal == 0 && tally.entryFailure == 0 && tally.firstProblem.empty() &&
                     tally.encryptedIn.empty();
  outcome.written = plain ? tally.written : 0;
  outcome.more = plain ? nullptr : std::make_unique<Tally>(std::move(tally));
}

bool BrokenData(const Outcome& outcome) { return outcome.more && outcome.more->firstIsBrokenData; }
bool RefusedWrite(const Outcome& outcome) { return outcome.more && detail::RefusedWrite(*outcome.more); }

// Adds one entry's outcome to the whole, as the serial reading would have counted it there.
void Merge(Tally& whole, const Outcome& outcome) {
  whole.written += outcome.written;
  if (!outcome.more) return;
  const Tally& part = *outcome.more;
  whole.written += part.written;
  whole.keptBack += part.keptBack;
  whole.refused += part.refused;
  whole.encrypted += part.encrypted;
  whole.failed += part.failed;
  if (whole.entryFailure == 0) whole.entryFailure = part.entryFailure;
  whole.Problem(part.firstProblem, part.firstIsBrokenData);
  whole.encryptedIn.insert(part.encryptedIn.begin(), part.encryptedIn.end());
  // A stop overrides an earlier failure's code, except that of broken data, which keeps the first.
  if (part.fatal != 0 && (whole.fatal == 0 || (outcome.stop && !part.firstIsBrokenData))) whole.fatal = part.fatal;
}

std::string Folded(const std::vector<std::string>& parts, std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) key += '/';
    for (char c : parts[i]) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

// FNV-1a, byte by byte, so that every part of a folded name up to each '/' is hashed in one pass.
constexpr std::uint64_t kHashStart = 14695981039346656037ull;
constexpr std::uint64_t HashStep(std::uint64_t hash, char c) {
  return (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
}

using Jobs = OrderedJobs<Outcome*>;

// What every worker shares.
struct Shared {
  int input = -1;
  std::int64_t size = 0;
  Reader reader = Reader::Zip;
  const CancelFlag* cancel = nullptr;
  std::size_t folderLength = 0;
  const DestinationTree* tree = nullptr;
  Jobs* jobs = nullptr;
  ArchivePasswords* passwords = nullptr;  // only the one found right: the shape pass asks
  // Whether each worker may open a libarchive reader of its own: else every file it cannot read raw
  // has the archive extracted again by the serial reading.
  bool workerReaders = true;
  // The serial reading is to take the archive: a file no worker can read, or one whose damaged data
  // ended a worker's reader.
  std::atomic<bool> notForWorkers{false};
  // A write the disk refused: the archive is made again on one thread.
  std::atomic<bool> refusedWrite{false};
  // The bytes of file data each worker has read, for progress (each on a cache line of its own);
  // `ticks` grows at each step of it.
  struct alignas(64) Count {
    std::atomic<std::uint64_t> bytes{0};
  };
  std::vector<Count> read;
  std::atomic<std::uint64_t> ticks{0};

  std::uint64_t Read() const {
    std::uint64_t done = 0;
    for (const Count& r : read) done += r.bytes.load();
    return done;
  }
};

std::atomic<std::uint64_t> rawFiles{0};
std::atomic<std::uint64_t> rawRereads{0};

// One worker's files, until the jobs end or it is stopped.
void Work(Shared& shared, std::size_t self) {
  Jobs& jobs = *shared.jobs;
  ThreadUtf8Locale utf8;
  DestinationTree tree;
  const bool treeOpen = tree.OpenSame(*shared.tree);
  std::vector<std::string> folders;
  tree.RecordMadeFolders(&folders);
  Record record;
  record.cancel = shared.cancel;
  record.abandon = &jobs.Abandon(self);
  record.folderLength = shared.folderLength;
  record.passwords = shared.passwords;
  // Progress: the bytes of file data this worker has read, from where each of its files starts.
  std::uint64_t finished = 0, start = 0, told = 0;
  const auto tell = [&](std::uint64_t read) {
    shared.read[self].bytes.store(read);
    if (read >= told + kProgressStep) {
      told = read;
      shared.ticks.fetch_add(1);
      jobs.Notify(nullptr);
    }
  };
  const ProgressSink sink = [&](std::uint64_t position, std::uint64_t) {
    tell(finished + (position > start ? position - start : 0));
  };
  Throttle throttle(sink, 0);
  Tally tally;
  // Files read raw, each made from the header fields the calling thread kept.
  ZipDirectory directory(shared.input, static_cast<std::uint64_t>(shared.size));
  RawZipReader raw;
  EntryRules rawRules(nullptr, tree, tally, record);
  // The other files, through a libarchive reader opened for the first of them.
  std::unique_ptr<PositionedInput> in;
  ReaderPasswords passwords(shared.passwords, false);
  ArchivePtr a;
  std::unique_ptr<EntryRules> rules;
  std::unique_ptr<ArchiveData> data;
  std::uint32_t headers = 0;
  archive_entry* entry = nullptr;
  bool readable = false;
  auto open = [&] {
    if (in) return;
    in = std::make_unique<PositionedInput>();
    in->fd = shared.input;
    in->size = shared.size;
    a = OpenPositioned(*in, shared.reader);
    if (a) {
      passwords.Attach(a.get());
      rules = std::make_unique<EntryRules>(a.get(), tree, tally, record);
      data = std::make_unique<ArchiveData>(a.get(), nullptr, &throttle);
    }
    readable = a != nullptr && treeOpen;
  };
  auto reach = [&](std::uint32_t index) {
    int retries = 0;
    while (readable && headers <= index) {
      const int r = archive_read_next_header(a.get(), &entry);
      if (r == ARCHIVE_RETRY && ++retries < 16) continue;
      retries = 0;
      if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) readable = false;
      ++headers;
    }
    return readable;
  };
  std::uint32_t index = 0;
  Outcome* handed = nullptr;
  Jobs::Cursor at;
  while (jobs.Next(self, at, index, handed)) {
    Outcome& outcome = *handed;
    bool reached = true;
    EntryRules::Written written = EntryRules::Written::ReadElsewhere;
    std::optional<RawZipEntry> rawEntry;
    if (outcome.raw && treeOpen) {
      const RawCandidate& c = *outcome.raw;
      rawEntry = directory.Raw(c.central, c.dataOffset, c.job.size);
    }
    if (rawEntry) {
      RawZipData source(raw, shared.input, *rawEntry, [&](std::uint64_t bytes) { tell(finished += bytes); });
      written = rawRules.WriteFile(outcome.name, outcome.raw->job, source);
      if (written == EntryRules::Written::ReadElsewhere) {
        rawRereads.fetch_add(1, std::memory_order_relaxed);
      } else {
        rawFiles.fetch_add(1, std::memory_order_relaxed);
      }
    }
    if (written == EntryRules::Written::ReadElsewhere && !shared.workerReaders) {
      shared.notForWorkers.store(true);
      outcome.done.store(true, std::memory_order_release);
      jobs.StopAt(0, true);
      break;
    }
    if (written == EntryRules::Written::ReadElsewhere) {
      open();
      reached = reach(index);
      if (!reached) {
        // The shape pass read this far; a reader of the same file that cannot is a failing disk.
        tally.fatal = adapter_code::kCannotRead;
        tally.Problem("cannot read the archive: " + (a ? ErrorOf(a.get()) : std::string("no reader")));
        written = EntryRules::Written::Stop;
      } else {
        start = static_cast<std::uint64_t>(archive_filter_bytes(a.get(), -1));
        written = rules->WriteFile(outcome.name, FileJob::Of(entry), *data);
        const auto end = static_cast<std::uint64_t>(archive_filter_bytes(a.get(), -1));
        finished += end > start ? end - start : 0;
        tell(finished);
      }
    }
    const bool go = written == EntryRules::Written::Go;
    Keep(outcome, std::move(tally));
    tally = Tally{};
    outcome.entries = std::move(record.entries);
    record.entries.clear();
    outcome.folders.insert(outcome.folders.end(), folders.begin(), folders.end());
    folders.clear();
    // Only hard links look files up, and archives with them are read serially.
    record.files.clear();
    std::string().swap(outcome.name);  // only the merge reads it from here, and not the name
    const bool cancelled = record.cancelled;
    if (cancelled) outcome.abandoned = true;
    if (!go && !cancelled) outcome.stop = true;
    // Read before it is done: the merge may drop it at once.
    const bool refusedWrite = !go && RefusedWrite(outcome);
    const bool brokenData = BrokenData(outcome);
    // The shape pass may wait for it: a later entry of the same name, or below it.
    outcome.done.store(true);
    jobs.Notify(&outcome);
    if (cancelled) {
      // Cancelled by the user, not only stopped here: every other job goes too, and whoever waits
      // learns of it.
      if (shared.cancel != nullptr && shared.cancel->load()) jobs.StopAt(0, true);
      break;
    }
    if (refusedWrite) {
      // Which files a full disk leaves depends on which were written first: the serial reading's.
      shared.refusedWrite.store(true);
      jobs.StopAt(0, true);
      break;
    }
    if (!go && reached && brokenData) {
      // Damaged data that ended this worker's own reader: whether the serial reading, which came to
      // the file another way, could read on past it, only the serial reading tells.
      shared.notForWorkers.store(true);
      jobs.StopAt(0, true);
      break;
    }
    if (!go) {
      jobs.StopAt(index, !reached);
      break;
    }
  }
  jobs.Ended(self);
}

std::atomic<std::uint64_t> runs{0};
std::atomic<std::size_t> readerMemory{64u << 20};
std::atomic<std::size_t> mergeWindow{kMergeWindow};
std::atomic<std::uint64_t> redos{0};

}  // namespace

std::uint64_t ParallelRuns() { return runs.load(); }
std::uint64_t ParallelRedos() { return redos.load(); }
void SetWorkerReaderMemory(std::size_t bytes) { readerMemory.store(bytes); }
void SetMergeWindow(std::size_t entries) { mergeWindow.store(entries); }
std::uint64_t RawZipFiles() { return rawFiles.load(); }
std::uint64_t RawZipRereads() { return rawRereads.load(); }

ZipWorkersEnd ExtractZipInParallel(int input, const std::string& archivePath, Reader reader, unsigned workers,
                                   DestinationTree& tree, Tally& tally, Throttle& throttle, Record& record,
                                   std::uint64_t total) {
  PositionedInput in;
  in.fd = input;
  in.size = static_cast<std::int64_t>(total);
  ReaderPasswords passwords(record.passwords, true);
  ArchivePtr a = OpenPositioned(in, reader);
  if (!a) return ZipWorkersEnd::NotForWorkers;
  passwords.Attach(a.get());
  archive_entry* entry = nullptr;
  auto nextHeader = [&] {
    int r = ARCHIVE_RETRY;
    for (int retries = 0; r == ARCHIVE_RETRY && retries < 16; ++retries) r = archive_read_next_header(a.get(), &entry);
    return r;
  };
  int r = nextHeader();
  // Nothing (or nothing readable) is the serial reading's to tell; so is any other format.
  if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) return ZipWorkersEnd::NotForWorkers;
  if ((archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP) return ZipWorkersEnd::NotForWorkers;
  ZipDirectory directory(input, total);
  if (workers == kAutoWorkers) workers = AutoWorkers(Writers::ZipWorkers, directory.Entries(), total);
  if (workers == 0) return ZipWorkersEnd::NotForWorkers;
  runs.fetch_add(1);
  const unsigned count = workers;
  directory.Survey();

  // The workers start at once and write each file as soon as the shape pass has made its folder.
  Jobs jobs(count);
  Shared shared;
  shared.input = input;
  shared.size = static_cast<std::int64_t>(total);
  shared.reader = reader;
  shared.cancel = record.cancel;
  shared.folderLength = record.folderLength;
  shared.tree = &tree;
  shared.jobs = &jobs;
  shared.passwords = record.passwords;
  // A worker's reader holds its own copy of the central directory: together no more than 64 MB.
  shared.workerReaders = directory.Entries() * kReaderBytesPerEntry <= readerMemory.load() / count;
  shared.read = std::vector<Shared::Count>(count);
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (unsigned w = 0; w < count; ++w) threads.emplace_back(Work, std::ref(shared), w);
  std::uint64_t seenTicks = 0;
  const auto report = [&] {
    seenTicks = shared.ticks.load();
    throttle.Report(std::min(shared.Read(), total));
  };
  const auto cancelled = [&] { return record.cancel != nullptr && record.cancel->load(); };
  // Until done() holds, reporting progress on the way; a cancel or a stop ends any wait.
  const auto wait = [&](const void* what, auto&& done) {
    for (;;) {
      jobs.Wait(what, [&] { return done() || cancelled() || shared.ticks.load() != seenTicks; });
      report();
      if (done() || cancelled()) return;
    }
  };

  // The tree's shape, in entry order, on this thread, with the names decoded as the serial reading
  // decodes them: folders, links, refusals, and the files that depend on an earlier file (a name
  // twice, also by case, or below a file) once that one is made; every other file goes to the
  // workers. The files handed over, by their folded names' hashes: two names of one hash only make
  // the later wait and be written here, as a name twice is.
  std::unordered_map<std::uint64_t, std::uint32_t> handedFiles;
  // Merged into tally and record from the front in entry order as they are done, and dropped: only
  // the entries between the merge and the shape pass are kept whole.
  std::deque<Outcome> outcomes;
  std::uint32_t merged = 0;  // the entry outcomes.front() is
  bool mergedStop = false;   // the merge has reached a stop: nothing past it counts
  const Tally before = tally;
  PathList madeEntries;  // of the entries merged
  std::vector<std::string> madeFolders;
  const auto mergeDone = [&](bool all) {
    while (!mergedStop && !outcomes.empty()) {
      Outcome& o = outcomes.front();
      if (o.file && !all && !o.done.load(std::memory_order_acquire)) break;
      madeEntries.Append(o.entries);
      madeFolders.insert(madeFolders.end(), o.folders.begin(), o.folders.end());
      // A file given up for a stop elsewhere counts nothing.
      if (!o.abandoned) {
        Merge(tally, o);
        for (auto& [folder, time] : o.folderTimes) record.folderTimes[folder] = time;
        mergedStop = o.stop;
      }
      if (o.file) {
        // A later file of its name no longer waits: it is on disk, and finds it there.
        const auto handed = handedFiles.find(o.hash);
        if (handed != handedFiles.end() && handed->second == merged) handedFiles.erase(handed);
        jobs.DropFront();
      }
      outcomes.pop_front();
      ++merged;
    }
  };
  // At most about this many entries wait for the merge: the shape pass waits for the workers beyond it.
  const std::size_t waiting = mergeWindow.load();
  Outcome end;  // a header that could not be read, ending the archive
  bool broken = false;
  bool hardLinks = false;
  NameDecoder names(input, archivePath, reader, nullptr);
  std::vector<std::string> folders;
  tree.RecordMadeFolders(&folders);
  Tally current;
  EntryRules rules(a.get(), tree, current, record);
  // The files this thread writes itself (after an earlier one of their name), from its reading.
  ArchiveData data(a.get(), nullptr, nullptr);
  std::string folded;
  std::vector<std::string> parts;
  bool toldProblem = false;  // an entry decided here has told a problem
  std::uint32_t shaped = 0;
  for (;; ++shaped) {
    // A worker's stop ends everything past its file.
    if (jobs.stopAt() < shaped) break;
    if (shaped % 64 == 0) {
      report();
      mergeDone(false);
      while (outcomes.size() >= waiting && jobs.stopAt() >= shaped && !cancelled()) {
        const Outcome& first = outcomes.front();
        wait(&first, [&] { return !first.file || first.done.load() || jobs.stopAt() < shaped; });
        mergeDone(false);
      }
      if (jobs.stopAt() < shaped || cancelled()) break;
    }
    // Where the entry stands in the central directory, when it is the entry libarchive read, and
    // its data as libarchive's reader, right past its header, finds it.
    const char* pathname = archive_entry_pathname(entry);
    const std::optional<std::uint64_t> central = directory.Next(pathname);
    const std::int64_t dataOffset = archive_filter_bytes(a.get(), -1);
    Outcome& o = outcomes.emplace_back();
    bool go = true;
    std::uint64_t folderHash = 0;  // of the folded name's folder
    if (pathname == nullptr) {
      ++current.refused;
      current.Problem("unreadable name");
    } else {
      o.name = names.Decode(a.get(), pathname);
      if (const char* target = archive_entry_symlink(entry)) {
        archive_entry_copy_symlink(entry, names.Decode(a.get(), target).c_str());
      }
      if (archive_entry_hardlink(entry) != nullptr) {
        // A hard link names a file that must be written before it: the serial reading's.
        hardLinks = true;
        outcomes.pop_back();
        break;
      }
      // Waits for the earlier files of this name, or of a folder on its way.
      bool after = false;
      folded.clear();
      std::uint64_t foldedHash = 0;
      // A name too long for any path is refused below, whatever came before it: no look-up for it.
      if (SplitSafeName(WithoutRoot(o.name), parts) && FitsAPath(record.folderLength, parts)) {
        folded = Folded(parts, parts.size());
        // The name and every folder on its way: folded up to each '/', hashed in one pass.
        std::uint64_t hash = kHashStart;
        for (std::size_t at = 0; at <= folded.size(); ++at) {
          if (at < folded.size() && folded[at] != '/') {
            hash = HashStep(hash, folded[at]);
            continue;
          }
          if (at == folded.size()) foldedHash = hash;
          if (at < folded.size()) folderHash = hash;
          const auto found = handedFiles.find(hash);
          if (found != handedFiles.end()) {
            after = true;
            const Outcome& earlier = outcomes[found->second - merged];
            wait(&earlier, [&] { return earlier.done.load() || jobs.stopAt() <= shaped; });
          }
          if (at < folded.size()) hash = HashStep(hash, '/');
        }
      }
      if (jobs.stopAt() < shaped || cancelled()) break;
      const EntryRules::Step step = rules.Entry(entry, o.name);
      go = step != EntryRules::Step::Stop;
      // Without readers of their own the workers take only files they may read raw.
      // The first encrypted file is made here, asking for the password; the workers then have it.
      const bool asks = record.passwords != nullptr && Decryptable(a.get(), entry) && record.passwords->mayNeedAsking();
      if (step == EntryRules::Step::File && !after && !asks && (shared.workerReaders || central)) {
        o.file = true;
        if (central) o.raw = RawCandidate{*central, dataOffset, FileJob::Of(entry)};
        o.hash = foldedHash;
        handedFiles[foldedHash] = shaped;
      } else if (step == EntryRules::Step::File) {
        go = rules.WriteEntered(o.name, FileJob::Of(entry), data) != EntryRules::Written::Stop;
      }
    }
    Keep(o, std::move(current));
    current = Tally{};
    o.entries = std::move(record.entries);
    record.entries.clear();
    o.folders = std::move(folders);
    folders.clear();
    o.folderTimes.assign(record.folderTimes.begin(), record.folderTimes.end());
    record.folderTimes.clear();
    record.files.clear();
    if (!go) o.stop = true;
    if (!go && RefusedWrite(o)) shared.refusedWrite.store(true);
    if (!o.file) {
      // Kept until the merge, an entry costs only what the merge reads: a worker's file alone needs
      // its name, and only the first problem in entry order is told, which a later entry decided
      // here can never be (a stop is, for the broken data it may tell of).
      std::string().swap(o.name);
      if (o.more && toldProblem && !o.stop) std::string().swap(o.more->firstProblem);
      toldProblem = toldProblem || (o.more && !o.more->firstProblem.empty());
    }
    // The worker owns the outcome from here.
    if (o.file) {
      // A file of unknown size weighs as a run's most.
      const std::uint64_t size = archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) >= 0
                                     ? static_cast<std::uint64_t>(archive_entry_size(entry))
                                     : Jobs::kHeaviestRun;
      jobs.Publish(shaped, &o, folderHash, size);
    }
    if (!go) {
      ++shaped;
      break;
    }
    r = nextHeader();
    if (r == ARCHIVE_EOF) {
      ++shaped;
      break;
    }
    if (r < ARCHIVE_WARN && o.file) {
      // This reading skipped the data of the file before, which the serial reading reads: where its
      // next header stands it may find otherwise.
      shared.notForWorkers.store(true);
      ++shaped;
      break;
    }
    if (r < ARCHIVE_WARN) {
      end.more = std::make_unique<Tally>();
      end.more->fatal = CodeForReadError(a.get(), adapter_code::kHeaderBroken);
      end.more->Problem("broken archive: " + ErrorOf(a.get()));
      end.stop = broken = true;
      ++shaped;
      break;
    }
  }
  jobs.EndPublishing();
  tree.RecordMadeFolders(&record.folders);
  // Nothing of this reading stays: the serial one makes it all.
  const auto giveUp = [&] {
    jobs.StopAt(0, true);
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
    madeFolders.insert(madeFolders.end(), folders.begin(), folders.end());
    for (Outcome& o : outcomes) {
      madeEntries.Append(o.entries);
      madeFolders.insert(madeFolders.end(), o.folders.begin(), o.folders.end());
    }
    record.folders.clear();
    record.folderTimes.clear();
    tree.Remove(madeEntries, madeFolders);
    tally = before;
    redos.fetch_add(1);
    return shared.refusedWrite.load() ? ZipWorkersEnd::RedoOnOneThread : ZipWorkersEnd::NotForWorkers;
  };
  if (hardLinks || shared.notForWorkers.load() || shared.refusedWrite.load()) return giveUp();

  // The rest of the files, while this thread reports progress, merges and watches for a cancel.
  bool stopped = false;
  while (jobs.running()) {
    if (!stopped && cancelled()) {
      jobs.StopAt(0, true);
      stopped = true;
    }
    jobs.Wait(jobs.end(),
              [&] { return !jobs.running() || (!stopped && cancelled()) || shared.ticks.load() != seenTicks; });
    report();
    mergeDone(false);
  }
  for (std::thread& thread : threads) thread.join();
  if (record.CancelRequested()) record.cancelled = true;
  if (shared.notForWorkers.load() || shared.refusedWrite.load()) return giveUp();

  const auto intoRecord = [&] {
    if (record.entries.empty()) {
      record.entries = std::move(madeEntries);
    } else {
      record.entries.Append(madeEntries);
    }
    record.folders.insert(record.folders.end(), madeFolders.begin(), madeFolders.end());
  };
  if (record.cancelled) {
    // All of it goes again; the caller takes back what the record holds.
    for (Outcome& o : outcomes) {
      madeEntries.Append(o.entries);
      madeFolders.insert(madeFolders.end(), o.folders.begin(), o.folders.end());
    }
    intoRecord();
    return ZipWorkersEnd::Done;
  }

  // The rest in entry order, up to the first stop; what was made past it goes again. Every worker
  // has ended: a file none of them took (they stopped) made nothing.
  mergeDone(true);
  if (!mergedStop && broken) Merge(tally, end);
  intoRecord();
  PathList undoEntries;
  std::vector<std::string> undoFolders;
  for (const Outcome& o : outcomes) {
    undoEntries.Append(o.entries);
    undoFolders.insert(undoFolders.end(), o.folders.begin(), o.folders.end());
  }
  if (!undoEntries.empty() || !undoFolders.empty()) tree.Remove(undoEntries, undoFolders);
  return ZipWorkersEnd::Done;
}

}  // namespace detail

}  // namespace navul::adapters
