#pragma once
// What every result of the adapters' command entries holds, whatever the input.

#include <cstdint>

#include "platform/archivers.h"
#include "platform/posix/adapters/adapter_archivers.h"

namespace fuzz {

// What is wrong with a result of a call that reached an entry, or nullptr when nothing is: the
// codes are success or errors, a failure is the code, and without one the counts give the code.
inline const char* BrokenResult(const navul::ArchiverResult& result) {
  namespace code = navul::adapter_code;
  const auto errorOrNone = [](std::uint32_t value) { return value == code::kSuccess || value >= 0x8000; };
  if (!errorOrNone(result.code)) return "a code neither success nor error";
  if (!errorOrNone(result.failure)) return "a failure neither none nor an error";
  if (result.failure != code::kSuccess) return result.code == result.failure ? nullptr : "the code is not the failure";
  const std::uint32_t counted = result.refused > 0    ? code::kRefused
                                : result.keptBack > 0 ? code::kKeptBack
                                                      : code::kSuccess;
  return result.code == counted ? nullptr : "without a failure, a code the counts do not give";
}

}  // namespace fuzz
