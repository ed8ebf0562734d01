// The files of a ZIP archive written by several threads. The archive is read once in entry order
// on this thread, which makes what touches the tree's shape (folders, links, refusals) exactly as the
// serial reading makes them, and every file that depends on an earlier one (a name twice, a name
// below a file) once that one is made; the other regular files go to the workers. A worker reads a
// stored or deflated file's data raw, where minizip's central directory agrees with libarchive on
// it, and inflates it itself; any other file, and one whose raw data does not come out right, it
// reads through a libarchive reader of its own, skipping forward to it. The outcomes are merged in
// entry order, so that the counts, the code and the first problem are those of a serial reading.

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/posix/adapters/libarchive_extractor.h"
#include "platform/posix/adapters/disk/path_list.h"
#include "platform/posix/adapters/threads/usable_cpus.h"
#include "platform/posix/adapters/sources/zip_entry_data.h"
#include "platform/posix/adapters/test_seam.h"

namespace navul::adapters {

unsigned AutoWorkers(Writers writers) {
  const unsigned cpus = UsableCpus();
  if (cpus < 2) return 0;
  return std::min(cpus, writers == Writers::ZipWorkers ? 8u : 4u);
}

namespace detail {

namespace {

// Reads of a reader's own: pread at a position of its own, so that the readers of one descriptor
// never move each other. Right after a seek (to the next header, mostly) a read is small, for a
// worker skips most headers; reads that follow each other grow up to the full block.
constexpr std::size_t kFirstBlock = 4 * 1024;
constexpr std::size_t kWorkerBlock = 256 * 1024;

struct PositionedInput {
  int fd = -1;
  std::int64_t size = 0;
  std::int64_t offset = 0;
  std::size_t next = kFirstBlock;
  std::vector<char> buffer = std::vector<char>(kWorkerBlock);
};

la_ssize_t ReadAt(archive* a, void* data, const void** block) {
  auto* in = static_cast<PositionedInput*>(data);
  for (;;) {
    const ssize_t n = pread(in->fd, in->buffer.data(), in->next, in->offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      archive_set_error(a, errno, "%s", std::strerror(errno));
      return -1;
    }
    in->offset += n;
    in->next = std::min(kWorkerBlock, in->next * 4);
    *block = in->buffer.data();
    return n;
  }
}

la_int64_t SeekTo(archive*, void* data, la_int64_t offset, int whence) {
  auto* in = static_cast<PositionedInput*>(data);
  const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? in->offset : in->size;
  if (base + offset < 0) return ARCHIVE_FATAL;
  if (base + offset != in->offset) in->next = kFirstBlock;
  in->offset = base + offset;
  return in->offset;
}

la_int64_t SkipOver(archive*, void* data, la_int64_t request) {
  auto* in = static_cast<PositionedInput*>(data);
  const std::int64_t step = std::max<std::int64_t>(0, std::min<std::int64_t>(request, in->size - in->offset));
  in->offset += step;
  return step;
}

// A reader of the archive on the shared descriptor, seekable like archive_read_open_fd's.
std::unique_ptr<archive, ArchiveFree> OpenReader(PositionedInput& in, Reader reader) {
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  if (!a) return a;
  EnableReader(a.get(), reader, false);
  archive_read_set_read_callback(a.get(), ReadAt);
  archive_read_set_seek_callback(a.get(), SeekTo);
  archive_read_set_skip_callback(a.get(), SkipOver);
  archive_read_set_callback_data(a.get(), &in);
  if (archive_read_open1(a.get()) != ARCHIVE_OK) a.reset();
  return a;
}

// What a worker needs to read a file's data raw and make the file without its reader: where it
// stands in the central directory and where libarchive found its data, and its header's fields.
struct RawCandidate {
  std::uint64_t central = 0;
  std::int64_t dataOffset = -1;
  std::int64_t size = -1;
  mode_t perm = 0;
  bool mtimeSet = false;
  time_t mtime = 0;
  long mtimeNsec = 0;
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

// A file left to the workers: its entry's index and outcome.
struct Job {
  std::uint32_t index;
  Outcome* outcome;
};

struct WorkerState {
  std::atomic<std::size_t> wants{SIZE_MAX};  // the file it waits for, SIZE_MAX when it does not wait
  std::condition_variable handedOver;
  std::atomic<bool> abandon{false};
  std::atomic<std::uint32_t> current{UINT32_MAX};
  std::atomic<std::uint64_t> read{0};
};

// What every worker shares.
struct Shared {
  int input;
  std::int64_t size;
  Reader reader;
  std::size_t folderLength;
  const DestinationTree* tree;
  ArchivePasswords* passwords = nullptr;  // only the one found right: the shape pass asks
  unsigned workers = 1;
  // Whether each worker may open a libarchive reader of its own: else every file it cannot read raw
  // has the archive extracted again by the serial reading, and `redo` says so.
  bool workerReaders = true;
  std::atomic<bool> redo{false};
  // The files, in entry order, as the shape pass hands them over: the first `published` are set;
  // none follow once `shaped` is true. Those merged are dropped from the front.
  std::mutex jobsMutex;
  std::deque<Job> jobs;      // guarded by jobsMutex
  std::size_t jobsBase = 0;  // guarded by jobsMutex: the files dropped
  std::atomic<std::size_t> published{0};
  std::atomic<bool> shaped{false};
  std::atomic<std::size_t> next{0};  // the next unclaimed job
  std::atomic<std::uint32_t> stopAt{UINT32_MAX};
  std::atomic<unsigned> running{0};
  // A worker waits for the file it claimed on its own condition (with jobsMutex). The calling thread
  // waits on `progressed` for one file to be done, or for the workers to end (`awaited` says which),
  // or for a stop. Each side is woken only while it waits, and for what it waits for.
  std::vector<WorkerState>* states = nullptr;
  std::mutex progressMutex;
  std::condition_variable progressed;
  std::atomic<const void*> awaited{nullptr};

  // Those waiting for a file below `upTo` with at least `ready` files handed over from theirs on, or
  // every waiting one.
  void WakeWorkers(std::size_t upTo = SIZE_MAX, std::size_t ready = 1);
  void WakeCaller(const void* what = nullptr) {
    const void* waiting = awaited.load();
    if (waiting == nullptr || (what != nullptr && waiting != what)) return;
    { std::lock_guard<std::mutex> lock(progressMutex); }
    progressed.notify_all();
  }
  // On the calling thread: until done() holds, or a while at most, since a cancel comes unannounced.
  // Every worker with a file handed over runs first: the one awaited may be among them.
  template <typename Done>
  void CallerWait(const void* what, Done&& done) {
    WakeWorkers(published.load());
    std::unique_lock<std::mutex> lock(progressMutex);
    awaited.store(what);
    progressed.wait_for(lock, std::chrono::milliseconds(10), done);
    awaited.store(nullptr);
  }
};

void Shared::WakeWorkers(std::size_t upTo, std::size_t ready) {
  for (WorkerState& state : *states) {
    const std::size_t wants = state.wants.load();
    if (wants == SIZE_MAX || (upTo != SIZE_MAX && (wants >= upTo || upTo - wants < ready))) continue;
    { std::lock_guard<std::mutex> lock(jobsMutex); }
    state.handedOver.notify_one();
  }
}

// Abandons the entries past a stop; a full or failing disk stops every worker at once.
void StopAt(Shared& shared, std::vector<WorkerState>& states, std::uint32_t index, bool everyone) {
  std::uint32_t was = shared.stopAt.load();
  while (index < was && !shared.stopAt.compare_exchange_weak(was, index)) {
  }
  // A worker that has not begun a file (UINT32_MAX) checks the stop itself before its first.
  for (WorkerState& state : states) {
    const std::uint32_t current = state.current.load();
    if (everyone || (current != UINT32_MAX && current > index)) state.abandon.store(true);
  }
  shared.WakeWorkers();
  shared.WakeCaller();
}

// A write the disk refused (full, over the quota, read-only, failing), which ends the archive.
bool RefusedWrite(const Tally& tally) {
  return tally.fatal == adapter_code::kDiskFull || tally.fatal == adapter_code::kCannotWrite;
}
bool RefusedWrite(const Outcome& outcome) { return outcome.more && RefusedWrite(*outcome.more); }

std::atomic<std::uint64_t> rawFiles{0};
std::atomic<std::uint64_t> rawRereads{0};

void Work(Shared& shared, std::vector<WorkerState>& states, std::size_t self) {
  WorkerState& state = states[self];
  ThreadUtf8Locale utf8;
  DestinationTree tree;
  const bool treeOpen = tree.OpenSame(*shared.tree);
  std::vector<std::string> folders;
  tree.RecordMadeFolders(&folders);
  Record record;
  record.cancel = &state.abandon;
  record.folderLength = shared.folderLength;
  record.passwords = shared.passwords;
  // Progress: the bytes of file data this worker has read, from where each of its files starts.
  std::uint64_t finished = 0, start = 0;
  const ProgressSink sink = [&](std::uint64_t position, std::uint64_t) {
    state.read.store(finished + (position > start ? position - start : 0));
  };
  Throttle throttle(sink, 0);
  Tally tally;
  // Files read raw, each made from a header of the fields the calling thread kept.
  ZipDirectory directory(shared.input, static_cast<std::uint64_t>(shared.size));
  RawZipReader raw;
  std::optional<RawZipEntry> rawEntry;
  const std::unique_ptr<archive_entry, void (*)(archive_entry*)> header(archive_entry_new(), archive_entry_free);
  const Extractor::Source source = [&](const auto& write) {
    const auto taken = [&](std::uint64_t bytes) { state.read.store(finished += bytes); };
    const bool whole = raw.Read(shared.input, *rawEntry, write, taken) == RawZipReader::End::Done;
    if (whole) rawFiles.fetch_add(1, std::memory_order_relaxed);
    return whole;
  };
  Extractor rawWriter(nullptr, nullptr, tree, tally, throttle, record);
  rawWriter.ReadFrom(&source);
  // The other files, through a libarchive reader opened for the first of them.
  std::unique_ptr<PositionedInput> in;
  ReaderPasswords passwords(shared.passwords, false);
  std::unique_ptr<archive, ArchiveFree> a;
  std::unique_ptr<Extractor> extractor;
  std::uint32_t headers = 0;
  archive_entry* entry = nullptr;
  bool readable = false;
  auto open = [&] {
    if (in) return;
    in = std::make_unique<PositionedInput>();
    in->fd = shared.input;
    in->size = shared.size;
    a = OpenReader(*in, shared.reader);
    if (a) passwords.Attach(a.get());
    if (a) extractor = std::make_unique<Extractor>(a.get(), nullptr, tree, tally, throttle, record);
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
  std::size_t job = 0, claimed = 0;
  for (;;) {
    if (job == claimed) {
      // Neighbours share a folder and a read: runs grow with the files handed over.
      const std::size_t run =
          std::clamp<std::size_t>(shared.published.load() / (std::size_t{shared.workers} * 16), 1, 64);
      job = shared.next.fetch_add(run);
      claimed = job + run;
    }
    // Wait for the shape pass to reach it.
    Job handedJob{};
    {
      std::unique_lock<std::mutex> lock(shared.jobsMutex);
      const auto ready = [&] { return state.abandon.load() || job < shared.published.load() || shared.shaped.load(); };
      // Told before the look: a file handed over meanwhile then wakes it.
      state.wants.store(job);
      state.handedOver.wait(lock, ready);
      state.wants.store(SIZE_MAX);
      if (state.abandon.load() || job >= shared.published.load()) break;
      handedJob = shared.jobs[job - shared.jobsBase];
    }
    ++job;
    const std::uint32_t index = handedJob.index;
    // Told before the stop is looked at: a stop set meanwhile then sees this file as current.
    state.current.store(index);
    if (index > shared.stopAt.load()) break;
    Outcome& outcome = *handedJob.outcome;
    bool reached = true;
    bool go = false;
    if (outcome.raw && header && treeOpen) {
      const RawCandidate& c = *outcome.raw;
      rawEntry = directory.Raw(c.central, c.dataOffset, c.size);
    } else {
      rawEntry.reset();
    }
    bool fromReader = !rawEntry;
    if (!fromReader) {
      archive_entry_clear(header.get());
      archive_entry_set_filetype(header.get(), AE_IFREG);
      archive_entry_set_perm(header.get(), outcome.raw->perm);
      archive_entry_set_size(header.get(), outcome.raw->size);
      if (outcome.raw->mtimeSet) archive_entry_set_mtime(header.get(), outcome.raw->mtime, outcome.raw->mtimeNsec);
      go = rawWriter.WriteFile(header.get(), outcome.name);
      fromReader = rawWriter.sourceBroken();
      if (fromReader) rawRereads.fetch_add(1, std::memory_order_relaxed);
    }
    if (fromReader && !shared.workerReaders) {
      shared.redo.store(true);
      outcome.done.store(true, std::memory_order_release);
      StopAt(shared, states, 0, true);
      break;
    }
    if (fromReader) {
      open();
      reached = reach(index);
      if (!reached) {
        // The shape pass read this far; a reader of the same file that cannot is a failing disk.
        tally.fatal = adapter_code::kCannotRead;
        tally.Problem("cannot read the archive: " + (a ? ErrorOf(a.get()) : std::string("no reader")));
      } else {
        start = static_cast<std::uint64_t>(archive_filter_bytes(a.get(), -1));
        go = extractor->WriteFile(entry, outcome.name);
        const auto end = static_cast<std::uint64_t>(archive_filter_bytes(a.get(), -1));
        finished += end > start ? end - start : 0;
        state.read.store(finished);
      }
    }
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
    shared.WakeCaller(&outcome);
    if (cancelled) break;
    if (refusedWrite) {
      // Which files a full disk leaves depends on which were written first: the serial reading's.
      shared.redo.store(true);
      StopAt(shared, states, 0, true);
      break;
    }
    if (!go) {
      StopAt(shared, states, index, !reached || !brokenData);
      break;
    }
  }
  state.current.store(UINT32_MAX);
  if (shared.running.fetch_sub(1) == 1) shared.WakeCaller(&shared.running);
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

bool ExtractZipInParallel(int input, const std::string& archivePath, Reader reader, unsigned workers,
                          DestinationTree& tree, Tally& tally, Throttle& throttle, Record& record,
                          std::uint64_t total) {
  PositionedInput in;
  in.fd = input;
  in.size = static_cast<std::int64_t>(total);
  ReaderPasswords passwords(record.passwords, true);
  std::unique_ptr<archive, ArchiveFree> a = OpenReader(in, reader);
  if (!a) return false;
  passwords.Attach(a.get());

  // The first header: libarchive reads the whole central directory for it, as each worker's reader
  // will; what that takes tells how many readers the memory allows.
  archive_entry* entry = nullptr;
  auto nextHeader = [&] {
    int r = ARCHIVE_RETRY;
    for (int retries = 0; r == ARCHIVE_RETRY && retries < 16; ++retries) r = archive_read_next_header(a.get(), &entry);
    return r;
  };
  const std::size_t heapBefore = mallinfo2().uordblks;
  int r = nextHeader();
  const std::size_t heapAfter = mallinfo2().uordblks;
  // Nothing (or nothing readable) is the serial reading's to tell; so is any other format.
  if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) return false;
  if ((archive_format(a.get()) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP) return false;
  runs.fetch_add(1);

  if (workers == kAutoWorkers) workers = AutoWorkers(Writers::ZipWorkers);
  const unsigned count = std::max(1u, workers);

  // The workers start at once and write each file as soon as the shape pass has made its folder.
  Shared shared;
  shared.input = input;
  shared.size = static_cast<std::int64_t>(total);
  shared.reader = reader;
  shared.folderLength = record.folderLength;
  shared.tree = &tree;
  shared.passwords = record.passwords;
  shared.workers = count;
  // A worker's reader holds its own copy of the central directory: together no more than 64 MB.
  const std::size_t perReader = heapAfter > heapBefore ? heapAfter - heapBefore : 1;
  shared.workerReaders = perReader <= readerMemory.load() / count;
  std::vector<WorkerState> states(count);
  shared.states = &states;
  shared.running.store(count);
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (unsigned w = 0; w < count; ++w) threads.emplace_back(Work, std::ref(shared), std::ref(states), w);
  const auto report = [&] {
    std::uint64_t done = 0;
    for (const WorkerState& state : states) done += state.read.load();
    throttle.Report(std::min(done, total));
  };

  // The tree's shape, in entry order, on this thread, with the names decoded as ReadPass decodes
  // them: folders, links, refusals, and the files that depend on an earlier file (a name twice, also
  // by case, or below a file) once that one is made; every other file goes to the workers.
  // The files handed over, by their folded names' hashes: two names of one hash only make the later
  // wait and be written here, as a name twice is.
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
        std::lock_guard<std::mutex> lock(shared.jobsMutex);
        shared.jobs.pop_front();
        ++shared.jobsBase;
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
  // Progress is the workers' alone, reported here and below.
  const ProgressSink none;
  Throttle quiet(none, 0);
  Extractor deferring(a.get(), nullptr, tree, current, quiet, record);
  deferring.DeferFiles(true);
  Extractor reading(a.get(), nullptr, tree, current, quiet, record);
  std::string folded;
  std::vector<std::string> parts;
  ZipDirectory directory(input, total);
  directory.Survey();
  bool toldProblem = false;  // an entry decided here has told a problem
  std::uint32_t shaped = 0;
  for (;; ++shaped) {
    // A worker's stop ends everything past its file.
    if (shared.stopAt.load() < shaped) break;
    if (shaped % 64 == 0) {
      report();
      mergeDone(false);
      while (outcomes.size() >= waiting && shared.stopAt.load() >= shaped && !record.CancelRequested()) {
        const Outcome& first = outcomes.front();
        shared.CallerWait(&first, [&] { return !first.file || first.done.load() || shared.stopAt.load() < shaped; });
        report();
        mergeDone(false);
      }
      if (shared.stopAt.load() < shaped) break;
    }
    // Where the entry stands in the central directory, when it is the entry libarchive read, and
    // its data as libarchive's reader, right past its header, finds it.
    const char* pathname = archive_entry_pathname(entry);
    const std::optional<std::uint64_t> central = directory.Next(pathname);
    const std::int64_t dataOffset = archive_filter_bytes(a.get(), -1);
    Outcome& o = outcomes.emplace_back();
    bool go = true;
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
          const auto found = handedFiles.find(hash);
          if (found != handedFiles.end()) {
            after = true;
            const Outcome& earlier = outcomes[found->second - merged];
            while (!earlier.done.load() && shared.stopAt.load() > shaped && !record.CancelRequested()) {
              shared.CallerWait(&earlier, [&] { return earlier.done.load() || shared.stopAt.load() <= shaped; });
            }
          }
          if (at < folded.size()) hash = HashStep(hash, '/');
        }
      }
      if (shared.stopAt.load() < shaped) break;
      // Without readers of their own the workers take only files they may read raw.
      // The first encrypted file is made here, asking for the password; the workers then have it.
      const bool asks = record.passwords != nullptr && Decryptable(a.get(), entry) && record.passwords->mayNeedAsking();
      const bool handed =
          archive_entry_filetype(entry) == AE_IFREG && !after && !asks && (shared.workerReaders || central);
      Extractor& extractor = handed ? deferring : reading;
      go = extractor.Entry(entry, o.name);
      if (&extractor == &deferring && deferring.deferred()) {
        o.file = true;
        if (central) {
          RawCandidate& c = o.raw.emplace();
          c.central = *central;
          c.dataOffset = dataOffset;
          c.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
          c.perm = archive_entry_perm(entry);
          c.mtimeSet = archive_entry_mtime_is_set(entry) != 0;
          c.mtime = archive_entry_mtime(entry);
          c.mtimeNsec = archive_entry_mtime_nsec(entry);
        }
        o.hash = foldedHash;
        handedFiles[foldedHash] = shaped;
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
    if (!go && RefusedWrite(o)) shared.redo.store(true);
    if (!o.file) {
      // Kept until the merge, an entry costs only what the merge reads: a worker's file alone needs
      // its name, and only the first problem in entry order is told, which a later entry decided
      // here can never be (a stop is, for the broken data it may tell of).
      std::string().swap(o.name);
      if (o.more && toldProblem && !o.stop) std::string().swap(o.more->firstProblem);
      toldProblem = toldProblem || (o.more && !o.more->firstProblem.empty());
    }
    if (o.file) {
      // The worker owns the outcome from here.
      {
        std::lock_guard<std::mutex> lock(shared.jobsMutex);
        shared.jobs.push_back({shaped, &o});
        shared.published.fetch_add(1);
      }
      // A worker wakes for a few files at once: a wake per file costs more than the file.
      shared.WakeWorkers(shared.published.load(), 8);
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
    if (r < ARCHIVE_WARN) {
      end.more = std::make_unique<Tally>();
      end.more->fatal = CodeForReadError(a.get(), adapter_code::kHeaderBroken);
      end.more->Problem("broken archive: " + ErrorOf(a.get()));
      end.stop = broken = true;
      ++shaped;
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(shared.jobsMutex);
    shared.shaped.store(true);
  }
  shared.WakeWorkers();
  tree.RecordMadeFolders(&record.folders);
  // Nothing of this reading stays: the serial one makes it all.
  const auto giveUp = [&] {
    StopAt(shared, states, 0, true);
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
    return false;
  };
  if (hardLinks || shared.redo.load()) return giveUp();

  // The rest of the files, while this thread reports progress, merges and watches for a cancel.
  {
    if (record.cancelled) StopAt(shared, states, 0, true);
    while (shared.running.load() > 0) {
      // Woken by the last worker's end; the while between is progress's and a cancel's.
      shared.CallerWait(&shared.running, [&] { return shared.running.load() == 0; });
      if (record.CancelRequested()) StopAt(shared, states, 0, true);
      report();
      mergeDone(false);
    }
    for (std::thread& thread : threads) thread.join();
    if (record.CancelRequested()) record.cancelled = true;
  }
  if (shared.redo.load()) return giveUp();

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
    return true;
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
  return true;
}

}  // namespace detail

}  // namespace navul::adapters
