// Faults of the system, made in the calling process for the rest of its life: calls refused as a
// file system or a disk would refuse them, and a process ended in the middle of a write. For
// forked children (RunInChild), never for the test process itself.
#pragma once

#include <cstdint>

namespace kestrow::test {

// Makes every open for an unnamed file fail as a file system without them would.
bool RefuseUnnamedFiles();

// Makes every sync of a file or of a file system fail, as a disk that lost a write would. A
// write-back merely started, or waited for, is no sync: it leaves the disk's cache and the file's
// allocation unwritten.
bool FailEverySync();

// Makes the sync of every file of `bytes` bytes fail with EIO, as a disk that lost that file's
// write would, on whichever thread syncs it; other files still sync. False where the calls cannot
// be told apart (on processors other than x86-64).
bool FailSyncOfFilesOfSize(std::int64_t bytes);

// Makes every call `call` of the system (a __NR_ number) fail with `error`.
bool FailCall(long call, int error);

// Ends the process, as a kill would, at its first write past the first `bytes` of any file: the
// write that crosses the mark writes up to it, the next one ends the process. Leaves no core file.
bool EndAtFileSize(std::uint64_t bytes);

}  // namespace kestrow::test
