#pragma once
// Everything the forms may ask of the system.

#include "archivers.h"
#include "desktop.h"
#include "file_system.h"
#include "process.h"
#include "shell.h"

namespace navul {

struct Platform {
  Desktop& desktop;
  FileSystem& files;
  Process& process;
  Shell& shell;
  Archivers& archivers;
};

}  // namespace navul
