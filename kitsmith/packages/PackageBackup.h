// A package save's slot in Temp (SaveDecision.h): the steps of a save that keep the old package
// until the new one is known to be whole, and the settling of what an earlier save left there.
#pragma once

#include <windows.h>

#include <string>

#include "WinHolders.h"
#include "packages/SaveDecision.h"

// The mark of a process held open; empty when its times cannot be read.
ProcessMark MarkOf(HANDLE process);
// The package folder's long form (a short 8.3 spelling of it, or of its parent, spelled out),
// full and without a trailing backslash: what a save writes to and what names its slot.
std::string LongPackagePath(const std::string& path);
// Where the package's old package waits during a save (its record and part beside it, named
// with kRecordSuffix and kPartSuffix): one slot however the package's path is spelled. Empty
// when the folder that holds the package cannot be opened.
std::string PackageSlot(const std::string& packagePath);

// One save of a package, step by step. The record is held open from Begin to the end of the
// save; a save cut short (a crash) leaves its slot to be settled later.
class PackageBackup {
 public:
  // packagePath: as LongPackagePath gives it. newConfig: the fingerprint of the configuration
  // the save writes.
  PackageBackup(const std::string& packagePath, const std::string& newConfig);
  PackageBackup(const PackageBackup&) = delete;
  PackageBackup& operator=(const PackageBackup&) = delete;

  // Creates the slot's record, unconfirmed, and moves the package folder (when there is one) to
  // the backup: a rename or, when Temp lies on another volume or the package is a link, a copy
  // that takes the backup's name only once whole, after which the package goes. False (logged):
  // nothing is saved, and the package is as it was (or, where it could not be put back whole,
  // left in the slot as Undo leaves it).
  bool Begin();
  // Records the interpreter of the save script before it runs. False (logged) when the record
  // cannot say so: the script must not run then.
  bool ScriptStarted(HANDLE process);
  // Records that the new package is whole, then removes the backup and the record. False
  // (logged) when the record could not say so: the slot is then left for a later settling,
  // which judges it by what it finds. A backup that cannot be removed stays with its confirmed
  // record for a later start to remove.
  bool Confirm();
  // Undoes a save that failed: removes what it wrote at the package path and puts the old
  // package back. A whole package with another configuration there may not be its own: it goes
  // aside, named in the log and a box, never removed. What cannot be put back, or what others
  // may have written meanwhile, stays in the slot for a later start or save.
  void Undo();

  // At start: settles every slot in Temp, and says once (log and box) what was put back, what
  // was kept aside and what could not be settled.
  static void RecoverLeftovers();
  // Before the package is edited or saved: settles its slot as the start would. Empty when the
  // slot is free now; otherwise why not, as a message that names what to do.
  static std::string SettleEarlierSavesOf(const std::string& packagePath);

 private:
  bool Write();

  std::string package_;
  std::string slot_;
  SaveRecord record_;
  HandleHolder handle_;
  bool movedAside_ = false;  // the backup in the slot is this save's
};
