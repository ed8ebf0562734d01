/*
 * Runs a blocking archiver call on a worker thread while a nested event loop keeps the calling
 * thread's windows answering. The two sides share a Running block: atomic counters that a 50 ms
 * timer reads for the progress window, and a finished flag that ends the loop. Result and
 * exception go through locals of Call, read only after the join. StopRunningCall finds the same
 * block through running_ and waits on its condition variable.
 */
#include "background_archivers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "core/texts.h"

namespace navul::qt {

namespace {

constexpr int kSteps = 1000;

// The archive's file name: the first quoted field of the command.
QString ArchiveName(const std::string& command) {
  const std::size_t open = command.find('"');
  const std::size_t close = open == std::string::npos ? open : command.find('"', open + 1);
  if (close == std::string::npos) return {};
  return QFileInfo(QString::fromUtf8(command.data() + open + 1, static_cast<qsizetype>(close - open - 1))).fileName();
}

// The archive's name is shown as its letters, never as markup.
QLabel* PlainLabel() {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Shows how far the call is; it cannot be cancelled or closed, the call ends it.
class ProgressWindow : public QProgressDialog {
 public:
  ProgressWindow(QWidget* owner, const QString& archive) : QProgressDialog(owner) {
    setObjectName("Progress");
    setLabel(PlainLabel());
    setWindowTitle(QString::fromWCharArray(texts::kMainCaption));
    setLabelText(archive);
    setCancelButton(nullptr);
    // Reaching the maximum would otherwise reset the window while the call may still be finishing.
    setAutoReset(false);
    setAutoClose(false);
    setRange(0, 0);
    setWindowModality(Qt::NonModal);  // the main window keeps answering, its run guard holds
  }

  void Update(std::uint64_t done, std::uint64_t total) {
    if (total == 0) {
      setRange(0, 0);  // busy: nothing known of the total
      return;
    }
    setRange(0, kSteps);
    // The two counters are read separately, so done can exceed total for a moment; that shows as
    // full. 300 of 1200 gives 250 steps.
    const std::uint64_t part = done >= total ? kSteps : done * kSteps / total;
    setValue(static_cast<int>(part));
  }

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
  void reject() override {}
};

}  // namespace

// Held by shared_ptr, so that a progress callback kept by the inner archivers, or a waiting
// StopRunningCall, never outlives it.
struct BackgroundArchivers::Running {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> finished{false};
  std::mutex mutex;
  std::condition_variable returned;
};

BackgroundArchivers::BackgroundArchivers(Archivers& inner, ProgressHook hook, std::chrono::milliseconds progressDelay)
    : inner_(inner), hook_(std::move(hook)), delay_(progressDelay) {}

ArchiverResult BackgroundArchivers::Call(const ArchiveKind& kind, const std::string& command, WindowHandle window) {
  auto shared = std::make_shared<Running>();
  if (hook_) {
    hook_([shared](std::uint64_t done, std::uint64_t total) {
      shared->done.store(done, std::memory_order_relaxed);
      shared->total.store(total, std::memory_order_relaxed);
    });
  }

  QEventLoop loop;
  ArchiverResult result;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      result = inner_.Call(kind, command, window);
    } catch (...) {
      // An exception leaving the thread function would terminate the program; it is carried to the
      // calling thread instead.
      failure = std::current_exception();
    }
    {
      // The flag is set under the mutex so that the change cannot slip between StopRunningCall's
      // test and its wait, which would lose the wakeup.
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->finished.store(true, std::memory_order_release);
    }
    shared->returned.notify_all();
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });

  std::unique_ptr<ProgressWindow> progress;
  QElapsedTimer clock;
  clock.start();
  QTimer tick;
  tick.setInterval(50);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (shared->finished.load(std::memory_order_acquire)) {
      loop.quit();
      return;
    }
    // While the archivers ask (a password), the call waits for the answer: no progress to show.
    if (QApplication::activeModalWidget() != nullptr) return;
    if (!progress && clock.elapsed() >= delay_.count()) {
      progress = std::make_unique<ProgressWindow>(static_cast<QWidget*>(window), ArchiveName(command));
      progress->show();
    }
    if (progress) {
      progress->Update(shared->done.load(std::memory_order_relaxed), shared->total.load(std::memory_order_relaxed));
    }
  });
  tick.start();
  running_ = shared;
  // A call that is already over needs no loop. If it ends just after this test, the queued quit is
  // delivered once the loop runs.
  if (!shared->finished.load(std::memory_order_acquire)) loop.exec();
  running_.reset();
  tick.stop();
  // Must come before result and failure are read and before loop is destroyed: the worker may
  // still be posting its quit to it.
  worker.join();
  progress.reset();
  if (hook_) hook_({});
  if (failure) std::rethrow_exception(failure);
  return result;
}

bool BackgroundArchivers::StopRunningCall(std::chrono::milliseconds wait) {
  const std::shared_ptr<Running> running = running_;
  if (!running) return true;
  if (cancel_) cancel_();
  std::unique_lock<std::mutex> lock(running->mutex);
  // False means the time ran out before the worker reported the inner call's return.
  return running->returned.wait_for(lock, wait, [&] { return running->finished.load(std::memory_order_acquire); });
}

bool BackgroundArchivers::CallVersionQuery(const ArchiveKind& kind) { return inner_.CallVersionQuery(kind); }

}  // namespace navul::qt
