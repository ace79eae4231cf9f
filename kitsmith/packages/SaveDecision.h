// What a package save leaves in Temp, and what becomes of it: plain C++, no I/O.
//
// Every package has one slot in Temp, named from the folder that holds it and its name, so that
// every spelling of its path finds the same slot: "PackBak-<digest>.txt" is the record of the
// save that runs or was cut short, "PackBak-<digest>" the old package moved aside while the new
// one is written, and "PackBak-<digest>.part" a half copy of it (on its way in from another
// volume, or out while it is removed). A save creates the record new and holds it open for its
// whole length, so the slot also keeps two saves of one package apart. Before a package is
// edited or saved, and at every start, what stands in a slot is looked at and Decide says what
// to do with it; nothing else decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A process as no other can stand in for it: its id and when it started.
struct ProcessMark {
  uint32_t id = 0;
  uint64_t started = 0;
  bool operator==(const ProcessMark&) const = default;
};

struct SaveRecord {
  std::string package;    // the package folder's name (its long form) under Packages
  bool confirmed = false;  // the new package is whole: the old one is only to be removed
  std::string oldConfig;  // fingerprint of the old package's configuration; empty: it had none
  std::string newConfig;  // fingerprint of the configuration the save writes
  ProcessMark script;     // the interpreter of the save script, once it is started
  bool operator==(const SaveRecord&) const = default;
};

// Every line but the package's has a fixed width, so that the record is rewritten in place and
// a full disk cannot stop it.
std::string RecordText(const SaveRecord& record);
// Empty for a text that is not such a record.
std::optional<SaveRecord> ParseRecord(std::string_view text);

inline constexpr char kSlotPrefix[] = "PackBak-";
inline constexpr char kRecordSuffix[] = ".txt";
inline constexpr char kPartSuffix[] = ".part";
// The slot's name (its backup's) for the package's key: the identity of the folder that holds
// it and its long name in upper case.
std::string SlotName(std::string_view packageKey);
// The slot's name for the name of its backup, record or part; empty for any other name (an
// older tool's among them).
std::string SlotOfName(std::string_view name);

// What is seen of one slot now.
struct SlotSeen {
  enum class Record {
    kNone,
    kHeld,        // another program holds it open: a save of the package may still run
    kUnreadable,  // it cannot be opened or read
    kUnknown,     // not a plain file, not a record, or naming no package folder
    // A record of a package folder whose slot is another now: its Packages folder was made anew
    // (restored from a backup, moved and back), or the data root was moved, since it was written.
    kOfAnotherSlot,
    kRead,
  };
  enum class Config { kNone, kWritten, kBroken, kOther, kUnreadable };

  Record record = Record::kNone;
  SaveRecord text;              // kRead
  bool backup = false;          // the old package stands in the slot
  bool part = false;            // a half copy of it does
  // Another account may write Temp, the record, the backup or its part (or who may is not
  // known), or one of them is a link, which the tool never makes.
  bool othersMayWrite = false;
  bool scriptRuns = false;      // the recorded interpreter: alive, of this account, started when recorded
  bool backupIsOld = false;     // the backup holds the configuration the record names as old
  // The package's configuration file: missing, the one the save writes, empty or not parsing (as
  // a save cut short leaves it), another, or one that cannot be read now.
  Config package = Config::kNone;
  // The package holds every file a saved package holds, none empty; a save cut short while its
  // script copied leaves it without some.
  bool packageWhole = false;
};

// A whole package with another configuration than the save wrote: another save's, or the
// administrator's. It is never removed, nor is anything put back over it.
bool IsAnotherWholePackage(SlotSeen::Config package, bool whole);

enum class Verdict {
  kFree,     // nothing stands in the slot
  kRefuse,   // it cannot be settled now: the package is not to be edited or saved
  kRemove,   // what stands there is redundant: the backup, its part, then the record go
  kPutBack,  // the save was cut short: the old package goes back, what stood there aside
  kKeep,     // the backup and its part go aside under a name of their own, then the record
};

enum class Reason {
  kNone,
  kRecordHeld,
  kRecordUnreadable,
  kScriptRuns,
  kConfigUnreadable,
  kRecordUnknown,
  kRecordOfAnotherSlot,
  kNoRecord,
  kOthersMayWrite,
  kNotTheOldPackage,
  kAnotherConfig,
};

struct Decision {
  Verdict verdict = Verdict::kFree;
  Reason reason = Reason::kNone;
  bool operator==(const Decision&) const = default;
};

Decision Decide(const SlotSeen& seen);
