#pragma once
// The reading helper as a server: started once (navul-reader --serve), it forks one reading per
// request, so that an archive costs a fork, not the start of a program and its libraries; and it
// forks the next one while the last runs, so that not even the fork is the archive's. Requests
// and answers go over a SOCK_SEQPACKET socket, one message each; all but a request are a kind, a
// 32-bit number and a reading's pid:
//   program -> server  'X' reader workers umask passwords readWithFirst archive folder (NUL-separated),
//                      with six descriptors: the archive, the destination folder, the write end of
//                      the report pipe, the shared names (SharedNames), the reading's end of the
//                      password socket, the program's current folder
//                      'K' ends that reading at once
//   server -> program  'R' once, first: it has loaded, and its first reading waits for a request
//                      'S' the reading's pid, once it runs; 'F' errno when it could not start it
//                      'E' a reading's wait status, once it has ended and been reaped
// A reading whose end the program has seen on its report pipe may still be leaving (its memory
// being freed) while the next one runs; its 'E' comes when it has gone. The server reads nothing of
// an archive itself. It ends when the program's end of the socket closes (the program ended), and
// its readings with it.

#include <sys/types.h>

#include <cstdint>

#include <functional>
#include <optional>
#include <string>

#include "platform/posix/fd.h"

namespace navul::helper {

struct ReadingRequest {
  int reader = 0;  // a LinuxBackend
  unsigned workers = 0;
  unsigned umask = 022;        // the program's, for the files made
  bool passwords = false;      // the program has a prompt: an encrypted ZIP asks (reading_reports.h)
  bool readWithFirst = false;  // a later RAR volume that an earlier call read with its first
  std::string archive;
  std::string folder;
};

// The server's loop on socket. Each reading is forked ahead of its request and runs prepare there
// first; then read, with the archive, the folder, the report pipe, the shared names and the password
// socket at descriptors 3 to 7, in the program's current folder and with its umask, gives its exit status.
int Serve(int socket, const std::function<void()>& prepare, const std::function<int(const ReadingRequest&)>& read);

// The program's side: one server, started when first needed, again after it died.
class ReadingServer {
 public:
  explicit ReadingServer(std::string program) : program_(std::move(program)) {}
  ~ReadingServer();
  ReadingServer(const ReadingServer&) = delete;
  ReadingServer& operator=(const ReadingServer&) = delete;

  const std::string& program() const { return program_; }
  // Starts the server now, without waiting for it, so that it has loaded by the first archive.
  // Nothing when it runs already or cannot start: the first reading tells why.
  void Prepare();
  // Waits until the server takes requests (its ready message read, also before a request's
  // answer); false when it could not start or has ended.
  bool AwaitReady();
  // Starts a reading, its pid in reading; false with what went wrong.
  bool Start(const ReadingRequest& request, int archiveFd, int folderFd, int reportFd, int namesFd, int passwordFd,
             pid_t& reading, std::string& problem);
  // Ends the reading at once.
  void Kill(pid_t reading);
  // The reading's wait status, once it ended; nothing when the server died (the reading died
  // with it).
  std::optional<int> Wait(pid_t reading);

 private:
  bool Launch(std::string& problem);
  void Stop();

  std::string program_;
  Fd socket_;
  pid_t server_ = -1;
  bool ready_ = false;  // its ready message was read
};

}  // namespace navul::helper
