#pragma once
// What every result of the adapters' command entries holds, whatever the input.

#include <cstdint>

#include "platform/archivers.h"
#include "platform/posix/adapters/adapter_archivers.h"

namespace fuzz {

// What is wrong with a result of a call that reached an entry, or nullptr when nothing is: the
// code is success or an error.
inline const char* BrokenResult(const navul::ArchiverResult& result) {
  namespace code = navul::adapter_code;
  if (result.code != code::kSuccess && result.code < 0x8000) return "a code neither success nor error";
  return nullptr;
}

}  // namespace fuzz
