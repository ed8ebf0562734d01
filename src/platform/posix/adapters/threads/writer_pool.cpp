#include "platform/posix/adapters/threads/writer_pool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

namespace navul::adapters {

namespace {

// A file's data goes to its writer in pieces of about this size, so that a big file is written
// while it is still being read.
constexpr std::size_t kPiece = 1024 * 1024;
// Small files go to a writer in batches: waking a sleeping thread costs more than writing one.
constexpr std::size_t kFilesPerBatch = 64;
// Enough to hold several folders' files at once, so that each writer has a folder of its own.
constexpr std::size_t kFilesInFlight = 4096;
// Each folder with files in flight holds a descriptor.
constexpr std::size_t kFoldersInFlight = 128;
// What a writer may have waiting in one folder before an idle writer takes some in the same folder.
constexpr std::size_t kFilesBeforeSharing = 4 * kFilesPerBatch;
constexpr std::size_t kBytesBeforeSharing = 4 * kPiece;

std::string_view FolderOf(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

}  // namespace

WriterPool::WriterPool(unsigned writers, std::size_t bytesInFlight)
    : limit_(std::max<std::size_t>(bytesInFlight, kPiece)) {
  writers = std::max(1u, writers);
  for (unsigned i = 0; i < writers; ++i) writers_.push_back(std::make_unique<Writer>());
  threads_.reserve(writers);
  for (unsigned i = 0; i < writers; ++i) threads_.emplace_back([this, i] { Run(*writers_[i]); });
}

WriterPool::~WriterPool() { Finish(); }

bool WriterPool::Begin(int folder, const std::string& leaf, mode_t mode, std::string name) {
  if (open_) Abort();
  const std::string_view folderName = FolderOf(name);
  if (!folder_ || folderName != folderName_) {
    // A batch holds one folder's files.
    Flush(false);
    folder_.reset();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] { return foldersOpen_.load() < kFoldersInFlight; });
    }
    const int fd = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    foldersOpen_.fetch_add(1);
    folder_ = SharedFolder(new Fd(fd), [this](const Fd* shared) {
      delete shared;
      foldersOpen_.fetch_sub(1);
    });
    folderName_.assign(folderName);
  }
  current_ = Message{};
  current_.first = true;
  current_.folder = folder_;
  current_.leaf = leaf;
  current_.mode = mode;
  current_.name = std::move(name);
  open_ = true;
  return true;
}

void WriterPool::Append(const void* data, std::size_t size, std::int64_t offset) {
  if (!open_) return;
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const std::size_t take = std::min(size, kPiece - std::min(kPiece, current_.bytes.size()));
    if (take == 0) {
      Send(Kind::Data);
      continue;
    }
    Segment* last = current_.segments.empty() ? nullptr : &current_.segments.back();
    if (last != nullptr && last->offset + static_cast<std::int64_t>(last->size) == offset) {
      last->size += take;
    } else {
      current_.segments.push_back({offset, current_.bytes.size(), take});
    }
    current_.bytes.insert(current_.bytes.end(), bytes, bytes + take);
    bytes += take;
    size -= take;
    offset += static_cast<std::int64_t>(take);
  }
}

void WriterPool::End(const FileEnd& end) {
  if (!open_) return;
  current_.end = end;
  const bool pinned = pinned_;
  Send(Kind::End);
  open_ = false;
  // The end of a file sent in pieces goes at once: the next file may then go to another writer.
  if (pinned) Flush(false);
}

void WriterPool::Abort() {
  if (!open_) return;
  current_.bytes.clear();
  current_.segments.clear();
  const bool pinned = pinned_;
  Send(Kind::Abort);
  open_ = false;
  if (pinned) Flush(false);
}

void WriterPool::Send(Kind kind) {
  current_.kind = kind;
  outboxBytes_ += current_.bytes.size();
  if (kind != Kind::Data) ++outboxFiles_;
  outbox_.push_back(std::move(current_));
  current_ = Message{};
  // A piece of an unfinished file goes at once, and the rest of that file to the same writer.
  if (kind == Kind::Data) {
    Flush(true);
  } else if (outboxFiles_ >= kFilesPerBatch || outboxBytes_ >= kPiece) {
    Flush(false);
  }
}

// The writer already in the outbox's folder with the least to do, unless it has plenty while another
// has nothing; else the one with the least to do.
std::size_t WriterPool::Pick() const {
  std::size_t least = 0, same = writers_.size();
  for (std::size_t i = 0; i < writers_.size(); ++i) {
    const Writer& w = *writers_[i];
    if (w.files < writers_[least]->files || (w.files == writers_[least]->files && w.bytes < writers_[least]->bytes)) {
      least = i;
    }
    if (w.lastFolder == folderName_ && (same == writers_.size() || w.files < writers_[same]->files)) same = i;
  }
  if (same < writers_.size() &&
      ((writers_[same]->files < kFilesBeforeSharing && writers_[same]->bytes < kBytesBeforeSharing) ||
       writers_[least]->files > 0 || writers_[least]->bytes > 0)) {
    return same;
  }
  return least;
}

void WriterPool::Flush(bool sameWriter) {
  if (outbox_.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [&] {
    return (inFlight_ == 0 || inFlight_ + outboxBytes_ <= limit_) &&
           (filesInFlight_ == 0 || filesInFlight_ + outboxFiles_ <= kFilesInFlight);
  });
  if (!pinned_) outboxWriter_ = Pick();
  Writer& writer = *writers_[outboxWriter_];
  inFlight_ += outboxBytes_;
  filesInFlight_ += outboxFiles_;
  writer.bytes += outboxBytes_;
  writer.files += outboxFiles_;
  writer.lastFolder = folderName_;
  for (Message& message : outbox_) writer.queue.push_back(std::move(message));
  pinned_ = sameWriter;
  lock.unlock();
  writer.wake.notify_one();
  outbox_.clear();
  outboxBytes_ = outboxFiles_ = 0;
}

void WriterPool::Run(Writer& writer) {
  std::vector<Message> batch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    writer.wake.wait(lock, [&] { return !writer.queue.empty() || finishing_; });
    if (writer.queue.empty()) return;
    batch.swap(writer.queue);
    writer.busy = true;
    lock.unlock();
    std::size_t bytes = 0, files = 0;
    for (Message& message : batch) {
      Write(writer, message);
      bytes += message.bytes.size();
      if (message.kind != Kind::Data) ++files;
    }
    batch.clear();
    lock.lock();
    writer.busy = false;
    inFlight_ -= bytes;
    filesInFlight_ -= files;
    writer.bytes -= bytes;
    writer.files -= files;
    room_.notify_one();
  }
}

void WriterPool::Write(Writer& writer, Message& message) {
  if (message.first) {
    writer.folder = std::move(message.folder);
    writer.name = std::move(message.name);
    // Once one failed, all of it is taken back anyway.
    writer.ok = !failed() && writer.file.Create(writer.folder->get(), message.leaf, message.mode, writer.name);
  }
  if (message.kind == Kind::Abort) {
    writer.file.TakeBack();
  } else {
    for (const Segment& s : message.segments) {
      if (writer.ok && !writer.file.Write(message.bytes.data() + s.begin, s.size, s.offset)) writer.ok = false;
    }
    if (message.kind == Kind::End) {
      FileId made;
      if (writer.ok && writer.file.Finish(message.end, &made)) {
        writer.created.push_back({std::move(writer.name), made});
      } else {
        writer.ok = false;
      }
    }
    if (!writer.ok) failed_.store(true);
  }
  if (message.kind != Kind::Data) {
    // A file not finished goes before its folder's descriptor.
    writer.file.TakeBack();
    writer.folder.reset();
    writer.name.clear();
  }
}

std::vector<WriterPool::Created> WriterPool::Settle() {
  if (open_) Abort();
  Flush(false);
  folder_.reset();
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [&] {
    return std::all_of(writers_.begin(), writers_.end(),
                       [](const std::unique_ptr<Writer>& w) { return w->queue.empty() && !w->busy; });
  });
  std::vector<Created> made;
  for (auto& writer : writers_) {
    for (Created& c : writer->created) made.push_back(std::move(c));
    writer->created.clear();
  }
  return made;
}

std::vector<WriterPool::Created> WriterPool::Finish() {
  std::vector<Created> made = Settle();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  for (auto& writer : writers_) writer->wake.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  return made;
}

}  // namespace navul::adapters
