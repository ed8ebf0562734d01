#include "platform/posix/helper/confinement.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <locale.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

#include "platform/posix/adapters/tool/confined_run.h"
#include "platform/posix/fd.h"
#include "platform/posix/landlock.h"

// gcc tells by macros, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NAVUL_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NAVUL_UNDER_SANITIZER 1
#endif
#endif
#ifndef NAVUL_UNDER_SANITIZER
#define NAVUL_UNDER_SANITIZER 0
#endif

namespace navul::helper {

namespace {

using landlock::kIoctlDev;

constexpr std::uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE;

// Every file system right the kernel's Landlock knows: whatever is not granted below is refused.
std::uint64_t HandledRights(int abi) {
  std::uint64_t rights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
                         LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                         LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                         LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                         LANDLOCK_ACCESS_FS_MAKE_SYM;
  rights |= landlock::NewerWritingRights(abi);
  if (abi >= 5) rights |= kIoctlDev;
  return rights;
}

// Below the destination: what an extraction does there (folders, files, links, hard links between
// its own files, taking them back), and nothing else: no devices, FIFOs or sockets, no running.
std::uint64_t DestinationRights(int abi) {
  return LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR |
         LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR |
         LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SYM | landlock::NewerWritingRights(abi);
}

using landlock::AddPathRule;
using landlock::RulesetAttr;

// The ABI in force, 0 when Landlock could not be set up.
int RestrictFileSystem(int archiveFd, int folderFd, const std::vector<int>& alsoRead) {
  const int abi = adapters::LandlockAbi();
  if (abi < 1) return 0;
  RulesetAttr attr{HandledRights(abi)};
  Fd ruleset(static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0)));
  if (ruleset.get() < 0) return 0;
  if (!AddPathRule(ruleset.get(), archiveFd, kReadFile) ||
      !AddPathRule(ruleset.get(), folderFd, DestinationRights(abi))) {
    return 0;
  }
  for (const int fd : alsoRead) {
    if (!AddPathRule(ruleset.get(), fd, kReadFile)) return 0;
  }
  // The system's code page converters, loaded when a name first needs one: loading all of them
  // beforehand would cost every archive several milliseconds.
  Fd converters(open(NAVUL_GCONV_DIR, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (converters.get() >= 0 &&
      !AddPathRule(ruleset.get(), converters.get(), LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_EXECUTE)) {
    return 0;
  }
  return syscall(SYS_landlock_restrict_self, ruleset.get(), 0) == 0 ? abi : 0;
}

// The calls refused, for a reading whose pid is self: EPERM (ENOSYS for clone3, so that threads are
// made with clone, whose flags a filter can see). Allowed stays all else a reading with threads needs.
scmp_filter_ctx BuildFilter(scmp_datum_t self) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) return nullptr;
  // A binary tree of the calls rather than a list: the kernel checks it in a fraction of the time
  // when it is loaded, and each call the filter looks at takes a few comparisons.
  seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2);
  const uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
  bool ok = true;
  const auto refuseAll = [&](int call) {
    if (call >= 0 && seccomp_rule_add(filter, refuse, call, 0) != 0) ok = false;
  };
  for (const char* name :
       {// network
        "socket", "socketpair", "connect", "bind", "listen", "accept", "accept4",
        // programs and processes
        "execve", "execveat", "fork", "vfork", "tkill",
        // other processes' memory, descriptors and state
        "ptrace", "process_vm_readv", "process_vm_writev", "kcmp", "pidfd_open", "pidfd_getfd", "pidfd_send_signal",
        "process_madvise",
        // mounts, namespaces, the system
        "mount", "umount2", "unshare", "setns", "pivot_root", "chroot", "move_mount", "open_tree", "fsopen", "fsconfig",
        "fsmount", "fspick", "mount_setattr", "name_to_handle_at", "open_by_handle_at", "swapon", "swapoff", "reboot",
        "kexec_load", "kexec_file_load", "init_module", "finit_module", "delete_module", "acct", "quotactl",
        // ways around the rest of the filter, or into the kernel's most exposed parts
        "bpf", "perf_event_open", "userfaultfd", "io_uring_setup", "io_uring_enter", "io_uring_register", "keyctl",
        "add_key", "request_key"}) {
    refuseAll(seccomp_syscall_resolve_name(name));
  }
  if (seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) != 0) ok = false;
  // clone for threads only: never a process, never a new namespace.
  const auto refuseWhen = [&](int call, scmp_compare compare, scmp_datum_t a, scmp_datum_t b) {
    const scmp_arg_cmp first{0, compare, a, b};
    if (seccomp_rule_add_array(filter, refuse, call, 1, &first) != 0) ok = false;
  };
  refuseWhen(SCMP_SYS(clone), SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0);
  for (const unsigned long space :
       {CLONE_NEWNS, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWCGROUP}) {
    refuseWhen(SCMP_SYS(clone), SCMP_CMP_MASKED_EQ, space, space);
  }
  // Signals to itself only (abort, a thread's own).
  for (const int call : {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)}) {
    refuseWhen(call, SCMP_CMP_NE, self, 0);
  }
  if (!ok) {
    seccomp_release(filter);
    return nullptr;
  }
  return filter;
}

// The filter as the kernel takes it, made once by the server for every reading it forks: libseccomp
// takes longer to make it than a small archive to extract. Made for a pid no process can have, whose
// comparisons each reading sets to its own.
constexpr std::uint32_t kAnyPid = 0x7fff5eed;  // above the kernel's largest pid
std::vector<sock_filter> madeFilter;
std::vector<std::size_t> pidComparisons;

void MakeFilterOnce() {
  scmp_filter_ctx filter = BuildFilter(kAnyPid);
  if (filter == nullptr) return;
  Fd exported(memfd_create("navul-filter", MFD_CLOEXEC));
  if (exported.get() >= 0 && seccomp_export_bpf(filter, exported.get()) == 0) {
    const off_t size = lseek(exported.get(), 0, SEEK_END);
    if (size > 0 && size % static_cast<off_t>(sizeof(sock_filter)) == 0 &&
        size <= static_cast<off_t>(BPF_MAXINSNS * sizeof(sock_filter))) {
      madeFilter.resize(static_cast<std::size_t>(size) / sizeof(sock_filter));
      if (!ReadFullyAt(exported.get(), madeFilter.data(), static_cast<std::size_t>(size), 0)) madeFilter.clear();
    }
  }
  seccomp_release(filter);
  for (std::size_t i = 0; i < madeFilter.size(); ++i) {
    if (BPF_CLASS(madeFilter[i].code) == BPF_JMP && BPF_SRC(madeFilter[i].code) == BPF_K && madeFilter[i].k == kAnyPid)
      pidComparisons.push_back(i);
  }
  // The signalling calls compare the pid (libseccomp may share one comparison among them): none
  // found, and each reading makes its own filter.
  if (pidComparisons.empty()) madeFilter.clear();
}

bool FilterSystemCalls() {
  if (!madeFilter.empty()) {
    for (const std::size_t at : pidComparisons) madeFilter[at].k = static_cast<std::uint32_t>(getpid());
    sock_fprog program{static_cast<unsigned short>(madeFilter.size()), madeFilter.data()};
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0U, &program) == 0;
  }
  scmp_filter_ctx filter = BuildFilter(static_cast<scmp_datum_t>(getpid()));
  if (filter == nullptr) return false;
  const bool ok = seccomp_load(filter) == 0;
  seccomp_release(filter);
  return ok;
}

bool BoundMemory() {
#if NAVUL_UNDER_SANITIZER
  // The sanitizers map terabytes of shadow memory: a bound would stop them, not a bomb.
  return false;
#else
  const rlimit data{kReadingMemory, kReadingMemory};
  // The address space too, with room for the threads' stacks and malloc's reserved arenas.
  const rlimit space{kReadingMemory * 8, kReadingMemory * 8};
  return setrlimit(RLIMIT_DATA, &data) == 0 && setrlimit(RLIMIT_AS, &space) == 0;
#endif
}

}  // namespace

void LoadSystemDataOnce() {
  // glibc lets a locale's data go when its last user frees it: this one is kept, so that each
  // reading thread's own UTF-8 locale finds it loaded.
  static locale_t kept = static_cast<locale_t>(nullptr);
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (kept == static_cast<locale_t>(nullptr)) kept = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
  }
  UErrorCode status = U_ZERO_ERROR;
  if (UConverter* converter = ucnv_open("windows-31j", &status)) ucnv_close(converter);
  tzset();
  MakeFilterOnce();
}

Confinement ConfineProcess() {
  Confinement confinement;
  confinement.memoryBound = BoundMemory();
  const rlimit descriptors{kReadingDescriptors, kReadingDescriptors};
  setrlimit(RLIMIT_NOFILE, &descriptors);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  confinement.noNewPrivs = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
  confinement.seccomp = FilterSystemCalls();
  return confinement;
}

void ConfineFiles(Confinement& confinement, int archiveFd, int folderFd, const std::vector<int>& alsoRead) {
  confinement.landlockAbi = RestrictFileSystem(archiveFd, folderFd, alsoRead);
}

}  // namespace navul::helper
