#pragma once
// The reading helper's confinement, set up once before it reads a byte of the archive: no new
// privileges, Landlock (reads of the archive and of the system's code page converters alone, writes
// only below the destination), a seccomp
// filter (no sockets, no programs, no new processes, no other process's memory or signals, no
// mounts or namespaces), bounded memory and descriptors. What the kernel lacks is left out; the
// result says what holds.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/posix/helper/reading_reports.h"

namespace navul::helper {

// The memory a reading may hold (RLIMIT_DATA): far above what the readers, the ZIP workers and the
// writer pool take together, far below what would push a desktop into swapping.
inline constexpr std::size_t kReadingMemory = std::size_t{2} << 30;
// Descriptors: a reading holds a few dozen (its folders, a reader per ZIP worker).
inline constexpr unsigned kReadingDescriptors = 1024;

// Loads now what the reading would otherwise open from the system later, when Landlock no longer
// lets it: the UTF-8 locale, the time zone (the code page converters stay readable); and makes the
// seccomp filter once, for every reading forked after.
void LoadSystemDataOnce();

// Confines this process as far as can be done before its archive is known: bounded memory and
// descriptors, no new privileges, the seccomp filter. Done ahead of the request, so that an archive
// does not wait for it.
Confinement ConfineProcess();

// Adds Landlock for reading the archive open on archiveFd into the folder open on folderFd; the
// files open on alsoRead (a RAR archive's following volumes) may be read too.
void ConfineFiles(Confinement& confinement, int archiveFd, int folderFd, const std::vector<int>& alsoRead = {});

}  // namespace navul::helper
