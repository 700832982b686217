#pragma once

// Keeps the store file at a path in place across processes while a restore replaces it.
//
// The restore protocol, every process's part in it, and what each sees after a crash at any step.
//
// Files in the data directory beside the store `quorvelline.db`:
//   quorvelline.db-wal, -shm       the engine's logs of the store
//   quorvelline.db.swap_lock       this lock: byte 0 is the gate, byte 1 the store (OFD locks, so
//                                  they go with the process when it ends, however it ends)
//   quorvelline.db.restore_tmp     the backup's copy, waiting to be renamed over the store
//   quorvelline.db.pre_restore_backup (+ -wal)   the safety copy of the replaced store
//   pending_restore.json           the marker: the restore the next app start carries out, and how far
//                                  it got (`safety_copy_made`, `swap_begun`, `postponed`)
//   pending_restore.lock           held (flock) by whoever writes, withdraws or carries out the marker
//   instance.lock, instance.sock   the app's: the lock file and the directory itself held (flock) by
//                                  the one app process of this directory for its whole life; later
//                                  starts hand over through the socket, which no start takes from an
//                                  app that still answers on it
//
// App, before anything else (before its restore, the store, a port):
//   0. takes instance.lock and the directory without waiting. When another process holds either, or
//      a live app still answers on instance.sock (its lock file deleted meanwhile), the start hands its
//      arguments to that process over instance.sock (which shows its window) and ends with status 0,
//      having touched no file here; when it cannot reach it within 10 s, or the lock file cannot be
//      used, it says why and ends. So there is at most one app per data directory, with or without a
//      session bus: the restore below, the marker's writes and withdrawals and the app's own
//      connection to the store are this one process's, and the only others here are hosts (and
//      programs outside the app, which may hold a lock but write none of these files).
//      A restart's new process waits for the old one to end, then takes the lock.
//
// Native host, each request that uses the store:
//   1. takes the store byte shared (entering through the gate), waiting at most kHostLockWait. When
//      it cannot (a restore holds it longer, or the lock file is unusable) the request answers an
//      error and writes nothing.
//   2. under it: while a swap is unfinished (below) it answers an error and touches nothing;
//   3. uses its connection only while the store file at the path and the log beside it are the ones
//      that connection has open; otherwise it closes it without folding its log into anything and
//      opens the file at the path;
//   4. does its work and lets go.
//   At its start it opens the store only when it gets the lock at once and no swap is unfinished;
//   otherwise its first request opens it.
// App start, carrying out a pending restore before it opens the store itself:
//   1. takes pending_restore.lock (bounded: kRestoreLockWait) and reads the marker. When another
//      program keeps that lock past the bound, a swap that is unfinished (below) is finished all the
//      same (step 3's lock, then 6 to 9); anything else is postponed to a later start, the marker untouched, and
//      the app opens the store as it is (which the restore has not touched yet). A backup's copy
//      that no marker names, or whose marker is no marker at all, is removed.
//   2. copies the backup to restore_tmp, synced;
//   3. takes the gate and the store byte exclusively, waiting at most kRestoreLockWait: running
//      requests end, new ones wait at the gate;
//   4. folds the log into the store and copies store and log to the safety copy, synced;
//   5. marker += safety_copy_made; 6. marker += swap_begun (each write atomic and synced);
//   7. drops -wal and -shm; 8. renames restore_tmp over the store and syncs the directory;
//   9. removes the marker, then lets go.
//   When step 3 times out, or the lock file cannot be used, nothing is swapped: the marker records
//   `postponed` with the reason (the UI shows it), restore_tmp is removed unless step 5 was reached
//   by an earlier start, and the app opens the store as it is.
// The app after its start never takes this lock: it opens the store only after the restore.
//
// States the marker can be in when a process meets it (after a crash anywhere, or a power loss,
// whose effects are at most as far as the last synced step):
//   no marker               nothing pending: everyone writes into the store at the path.
//   pending (no flags)      the store is untouched; hosts write into it; the next start begins anew.
//   safety_copy_made        the store is untouched; hosts write into it; the next start makes the
//                           safety copy again under the lock (so those saves are kept), then swaps.
//   swap_begun, restore_tmp present   "a swap is unfinished": the store at the path may have lost its
//                           logs and is about to be replaced. No one writes into it: hosts answer an
//                           error and leave their connections unused. The next start finishes the
//                           swap before it opens the store, with each lock if it gets it in time,
//                           else without it (no host writes in this state, every host checks it
//                           under the lock, and no other app runs).
//   swap_begun, restore_tmp gone      the restored file is in place: hosts write into it; the next
//                           start removes the marker.
// A save a host acknowledged is therefore either in the store that is in place, or was made before
// step 3 and is in the safety copy; the app's own saves all go into the store that is in place.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/model/error.h"

namespace quorvelline::store {

// A restore holds the store for the checkpoint and the safety copy, seconds on a large library; a
// host request waits longer than the restore waits for running requests, so a restore that gives
// up always lets the requests it held up in before they give up themselves.
inline constexpr std::chrono::milliseconds kHostLockWait{20'000};
inline constexpr std::chrono::milliseconds kRestoreLockWait{10'000};

inline constexpr std::string_view kRestoreMarkerName = "pending_restore.json";
inline constexpr std::string_view kSwapBegunKey = "swap_begun";

class SwapLock {
 public:
  enum class Mode { Shared, Exclusive };

  // Takes the lock in "<db>.swap_lock" (created 0600 when missing), waiting at most `wait`. An
  // exclusive waiter closes the gate, so a stream of host requests cannot keep a restore waiting.
  SwapLock(const std::filesystem::path& db_path, Mode mode, std::chrono::milliseconds wait);
  SwapLock(SwapLock&& other) noexcept;
  SwapLock& operator=(SwapLock&& other) noexcept;
  SwapLock(const SwapLock&) = delete;
  SwapLock& operator=(const SwapLock&) = delete;
  ~SwapLock() { release(); }

  bool held() const { return fd_ >= 0; }
  // Not held because another process kept it for the whole wait (else the lock file was unusable).
  bool timed_out() const { return timed_out_; }
  // Why it is not held: the system's text, or that the wait ran out.
  const std::string& error() const { return error_; }
  void release();

 private:
  int fd_ = -1;
  bool timed_out_ = false;
  std::string error_;
};

std::filesystem::path swap_lock_path(const std::filesystem::path& db_path);
// The backup's copy beside the store, "<db>.restore_tmp", until it is renamed over it.
std::filesystem::path incoming_copy_path(const std::filesystem::path& db_path);

// Whether a restore has begun to swap the store at `db_path` and not finished: its marker (in the
// store's directory) says swap_begun and the backup's copy still waits beside the store. Nothing may
// be written into the store then. A marker that cannot be read is an error: it cannot be told.
Result<bool> swap_unfinished(const std::filesystem::path& db_path);

}  // namespace quorvelline::store
