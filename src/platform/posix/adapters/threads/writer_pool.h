#pragma once
// Threads that create and write the regular files of a serial reading while the reading thread
// inflates and parses: creating files dominates for many small ones. Folders, links and every
// refusal stay on the reading thread, in entry order. A writer creates a file as the reading
// thread would (O_EXCL, no link followed) in the folder it is handed; anything but a clean create
// and write (a name that exists, a full disk, a name another entry raced for) marks the pool
// failed, and the caller then takes back what was made and extracts again on one thread, so that
// every result is a serial reading's. The bytes, files and folders handed over and not yet written
// are bounded: the reading thread waits for the writers rather than holding more. A writer makes
// each file with the one file writer every reading uses.
//
// Files go to the writers in batches of one folder, and a folder's batches to the writer already
// in it: creates in one folder take that folder's lock in turn, so writers sharing a folder mostly
// wait for each other. Only a writer with plenty to do in a folder shares it with an idle one.

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/adapters/disk/file_writer.h"
#include "platform/posix/fd.h"

namespace navul::adapters {

class WriterPool {
 public:
  // The most a reading thread far ahead of a slow disk holds for the writers.
  static constexpr std::size_t kBytesInFlight = 48 * 1024 * 1024;

  // A file the pool made.
  struct Created {
    std::string name;  // parts joined by '/'
    FileId id;
  };

  explicit WriterPool(unsigned writers, std::size_t bytesInFlight = kBytesInFlight);
  ~WriterPool();  // Finish()
  WriterPool(const WriterPool&) = delete;
  WriterPool& operator=(const WriterPool&) = delete;

  // A file to create as leaf in folder (the caller's descriptor, only used during the call) with
  // mode; name (parts joined by '/') is what Created will tell, and its folder part which files
  // share a folder. Its data follows with Append, in order; End or Abort closes it. False, with
  // nothing begun, when the pool cannot keep a descriptor of the folder.
  bool Begin(int folder, const std::string& leaf, mode_t mode, std::string name);
  // Bytes of the current file at offset (holes are left where offsets jump); they are copied.
  void Append(const void* data, std::size_t size, std::int64_t offset);
  // The current file is complete: the writer ends it so (FileWriter::Finish).
  void End(const FileEnd& end);
  // The current file is abandoned: the writer removes it again.
  void Abort();

  // A writer could not create, write or close a file; see above.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

  // Waits until every file handed over is written and closed; what was made since the last call.
  std::vector<Created> Settle();
  // Settles and ends the writers.
  std::vector<Created> Finish();

 private:
  enum class Kind { Data, End, Abort };
  // A folder's descriptor, shared by its files in flight; closed after the last.
  using SharedFolder = std::shared_ptr<const Fd>;
  struct Segment {
    std::int64_t offset;
    std::size_t begin;  // in the message's bytes
    std::size_t size;
  };
  struct Message {
    Kind kind = Kind::Data;
    bool first = false;  // creates the file
    SharedFolder folder;
    std::string leaf;
    mode_t mode = 0;
    std::string name;
    std::vector<char> bytes;
    std::vector<Segment> segments;
    FileEnd end;
  };
  struct Writer {
    std::vector<Message> queue;
    std::size_t bytes = 0;  // queued or being written
    std::size_t files = 0;  // the same
    bool busy = false;
    std::string lastFolder;  // of the last batch it was handed
    std::condition_variable wake;
    std::vector<Created> created;  // guarded by the pool's mutex
    // The file being written, on the writer's thread only.
    FileWriter file;
    SharedFolder folder;
    std::string name;
    bool ok = false;
  };

  void Send(Kind kind);
  void Flush(bool sameWriter);
  std::size_t Pick() const;
  void Run(Writer& writer);
  void Write(Writer& writer, Message& message);

  std::mutex mutex_;
  std::condition_variable room_;  // the reading thread waits here for the writers
  std::vector<std::unique_ptr<Writer>> writers_;
  std::vector<std::thread> threads_;
  std::size_t limit_;
  std::size_t inFlight_ = 0;                 // bytes, guarded by mutex_
  std::size_t filesInFlight_ = 0;            // files handed over and not closed, guarded by mutex_
  std::atomic<std::size_t> foldersOpen_{0};  // SharedFolders alive
  bool finishing_ = false;                   // guarded by mutex_
  std::atomic<bool> failed_{false};

  // On the reading thread only: the file being handed over, and the messages gathered for one
  // writer, sent together so that a writer is woken once for many small files.
  Message current_;
  bool open_ = false;
  SharedFolder folder_;     // of the last file begun, and of the outbox's files
  std::string folderName_;  // the same, by name
  std::vector<Message> outbox_;
  std::size_t outboxBytes_ = 0;
  std::size_t outboxFiles_ = 0;
  std::size_t outboxWriter_ = 0;
  bool pinned_ = false;  // a file's first pieces went to outboxWriter_: the rest of it goes there too
};

}  // namespace navul::adapters
