#pragma once
// What the tests look into and set in the extraction: counters of the way each one went, and limits
// made small enough to reach with a small archive. The program itself never calls these.

#include <cstddef>
#include <cstdint>

namespace navul::adapters::detail {

// How many extractions ExtractZipInParallel has taken, for the tests to know the workers ran, and
// how many of them it gave back to the serial reading, with nothing made.
std::uint64_t ParallelRuns();
std::uint64_t ParallelRedos();
// The memory the workers' own libarchive readers may take together (64 MB); for the tests.
void SetWorkerReaderMemory(std::size_t bytes);
// How many entries may wait for their files before they are counted and dropped; for the tests.
constexpr std::size_t kMergeWindow = 32768;
void SetMergeWindow(std::size_t entries);
// How many files the workers made from data they read raw, and how many they read again through
// libarchive since their raw data did not come out right.
std::uint64_t RawZipFiles();
std::uint64_t RawZipRereads();
// How many readings had a writer pool, and how many extractions were made again on one thread (a
// writer of the pool failed, or a write the disk refused stopped the ZIP workers).
std::uint64_t PoolRuns();
std::uint64_t OneThreadRedos();

}  // namespace navul::adapters::detail
