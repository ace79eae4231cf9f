#include "packages/PackageBackup.h"

#include <set>
#include <vector>

#include "dialogs/PackageDialogs.h"
#include "logpane/LogPane.h"
#include "options/CfgFile.h"
#include "packages/DataFolders.h"
#include "packages/PackageVersions.h"
#include "support/KitHolders.h"
#include "support/KitUtilities.h"
#include "support/StringSplitter.h"  // TrimBlanks, FormatText
#include "WfPlatform.h"

namespace {

// What stands at a package path when a save cut short is undone, and a backup that is not put
// back, go aside under this prefix.
constexpr char kKeptPrefix[] = "PackKept-";
constexpr char kWhatWorksIn[] = " (a console or an Explorer window in it, or a program using its files)";

std::string Join(const std::string& folder, const std::string& name) { return folder + kPathSeparator + name; }
std::string ConfigOf(const std::string& folder) { return Join(folder, kConfigFileName); }

// The system's message, without the full stop and line end it comes with, to stand inside a
// sentence.
std::string ErrorText(DWORD code) {
  std::string text = TrimBlanks(Win32ErrorText(code).Text());
  if (text.ends_with('.')) text.pop_back();
  return text;
}

bool NotThere(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }
bool Exists(const std::string& path) { return FileInfo(path).exists; }

// The step of a move that failed: what it did, on which path, and the system's error.
struct StepResult {
  enum Step { kDone, kMove, kCopy, kRemove } step = kDone;
  std::string path;
  std::string target;  // where a move or copy went
  DWORD error = 0;     // 0: none is known
  bool Ok() const { return step == kDone; }
};

std::string Describe(const StepResult& result) {
  const std::string error = result.error ? " (" + ErrorText(result.error) + ")" : std::string();
  switch (result.step) {
    case StepResult::kMove: return result.path + " could not be moved to " + result.target + error;
    case StepResult::kCopy: return result.path + " could not be copied to " + result.target + error;
    case StepResult::kRemove: return result.path + " could not be wholly removed" + error;
    case StepResult::kDone: break;
  }
  return {};
}

std::string WayOut(const StepResult& result) {
  if (result.path.ends_with(kRecordSuffix))
    return "Make " + result.path + " writable and close what holds it open, or remove it";
  if (result.step == StepResult::kCopy)
    return "Close what holds " + result.path + " open, or make room on the disk of " + result.target;
  if (result.step == StepResult::kRemove)
    return "Close what works in " + result.path + kWhatWorksIn + ", and make what is read-only in it writable";
  return "Close what works in " + result.path + kWhatWorksIn;
}

// Copies the folder's tree into target (made when missing); in every folder the configuration
// file is copied last, so a copy cut short has none.
StepResult CopyFolder(const std::string& from, const std::string& target) {
  if (!CreateDirectoryA(target.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return {StepResult::kCopy, from, target, GetLastError()};
  std::vector<std::string> folders, files;
  bool hasConfig = false;
  FindHolder find(Join(from, "*.*"));
  if (!find.Valid()) return {StepResult::kCopy, from, target, GetLastError()};
  do {
    const std::string name = find.data.cFileName;
    if (name == "." || name == "..") continue;
    if (find.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      folders.push_back(name);
    else if (_stricmp(name.c_str(), kConfigFileName) == 0)
      hasConfig = true;
    else
      files.push_back(name);
  } while (find.Next());
  if (hasConfig) files.push_back(kConfigFileName);
  for (const std::string& name : folders) {
    const StepResult copied = CopyFolder(Join(from, name), Join(target, name));
    if (!copied.Ok()) return copied;
  }
  for (const std::string& name : files)
    if (!CopyFileA(Join(from, name).c_str(), Join(target, name).c_str(), FALSE))
      return {StepResult::kCopy, Join(from, name), Join(target, name), GetLastError()};
  return {};
}

// Moves a folder: a rename or, to another volume or from a link (whose rename may move what it
// points at), a copy after which the original goes, its configuration file first (not through a
// link). Into Temp the copy takes its name only once whole; elsewhere it goes only where nothing
// stands, and its configuration file comes last.
StepResult MoveFolder(const std::string& from, const std::string& to, bool intoTemp) {
  const bool link = IsLink(from);
  if (!link && MoveFileExA(from.c_str(), to.c_str(), 0)) return {};
  const DWORD error = link ? ERROR_NOT_SAME_DEVICE : GetLastError();
  if (error != ERROR_NOT_SAME_DEVICE || Exists(to)) return {StepResult::kMove, from, to, error};
  const std::string copy = intoTemp ? to + kPartSuffix : to;
  StepResult copied = CopyFolder(from, copy);
  if (copied.Ok() && intoTemp && !MoveFileExA(copy.c_str(), to.c_str(), 0))
    copied = {StepResult::kMove, copy, to, GetLastError()};
  if (!copied.Ok()) {
    if (intoTemp) const FolderRemover partial(copy);
    return copied;
  }
  if (!link) DeleteFileA(ConfigOf(from).c_str());
  const FolderRemover original(from);
  return Exists(from) ? StepResult{StepResult::kRemove, from, {}, 0} : StepResult{};
}

// True when another account than this user, SYSTEM, Administrators and TrustedInstaller may
// write Temp or what stands in the slot (or who may is not known), or a link stands there: the
// tool never makes one.
bool OthersMayWriteSlot(const std::string& backup) {
  const std::string& temp = DataPaths::Get().tempFolder;
  for (const std::string& path : {temp, backup + kRecordSuffix, backup, backup + kPartSuffix}) {
    if (path != temp && !Exists(path)) continue;
    const OtherWriters others = OthersWhoMayWrite(path);
    if (!others.known || !others.names.empty() || (path != temp && IsLink(path))) return true;
  }
  return false;
}

// Removes a backup (renamed first when it can be, so that it is never taken for a whole one)
// and its part. What is read-only in them goes too (a package from a read-only medium or source
// control holds such files), unless another account could have put it there.
StepResult RemoveBackup(const std::string& backup) {
  const FolderRemover::ReadOnly readOnly =
      OthersMayWriteSlot(backup) ? FolderRemover::ReadOnly::kStays : FolderRemover::ReadOnly::kGoes;
  const std::string part = backup + kPartSuffix;
  if (Exists(backup) && MoveFileExA(backup.c_str(), part.c_str(), 0))
    WfPlatform::Current().Checkpoint("backup removal begun");
  for (const std::string& path : {backup, part}) {
    if (Exists(path)) const FolderRemover removed(path, readOnly);
    if (Exists(path)) return {StepResult::kRemove, path, {}, 0};
  }
  return {};
}

// Moves the backup back to where its package was (nothing may stand there), then removes what
// is left of it in the slot.
StepResult PutBackFrom(const std::string& backup, const std::string& package) {
  const StepResult back = MoveFolder(backup, package, false);
  return back.Ok() ? RemoveBackup(backup) : back;
}

// Moves what goes aside from the slot of the backup into Temp, under a name that nothing holds
// yet (kept: that name).
StepResult MoveToKept(const std::string& path, const std::string& backup, std::string& kept) {
  const std::string first = Join(DataPaths::Get().tempFolder, kKeptPrefix + backup.substr(backup.size() - 16));
  kept = first;
  for (int n = 2; Exists(kept) || Exists(kept + kPartSuffix); ++n) kept = first + "-" + std::to_string(n);
  return MoveFolder(path, kept, true);
}

bool WriteAt0(HANDLE file, const std::string& text) {
  const LARGE_INTEGER start = {};
  DWORD written = 0;
  return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) &&
         WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size() && SetEndOfFile(file) && FlushFileBuffers(file);
}

// Removes the record through the handle that holds it; 0 or the system's error.
DWORD DeleteHeld(HandleHolder& record) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (!SetFileInformationByHandle(record.Get(), FileDispositionInfo, &disposition, sizeof disposition))
    return GetLastError();
  record.Close();
  return 0;
}

bool SameAccount(HANDLE process) {
  const auto user = [](HANDLE of, std::vector<BYTE>& buffer) -> PSID {
    HANDLE token = nullptr;
    if (!OpenProcessToken(of, TOKEN_QUERY, &token)) return nullptr;
    const HandleHolder held(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    buffer.resize(size);
    if (!size || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return nullptr;
    return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  };
  std::vector<BYTE> ours, theirs;
  const PSID our = user(GetCurrentProcess(), ours), their = user(process, theirs);
  return our && their && EqualSid(our, their);
}

// True while the save script's interpreter runs: the process with the recorded id and start
// time, a command interpreter of this account.
bool ScriptRuns(const ProcessMark& mark) {
  if (mark.id == 0) return false;
  const HandleHolder process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, mark.id));
  char image[MAX_PATH * 4] = {};
  DWORD size = sizeof image;
  if (!process.Valid() || MarkOf(process.Get()) != mark || WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT ||
      !QueryFullProcessImageNameA(process.Get(), 0, image, &size))
    return false;
  const std::string path(image, size);
  return _stricmp(path.substr(path.rfind('\\') + 1).c_str(), "cmd.exe") == 0 && SameAccount(process.Get());
}

// What a package's configuration file is, against the one a save writes; error: why it cannot
// be read.
SlotSeen::Config LookAtConfig(const std::string& path, const std::string& written, DWORD& error) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES && NotThere(GetLastError()))
    return SlotSeen::Config::kNone;
  const std::string fingerprint = CfgFile::Fingerprint(path);
  if (!fingerprint.empty()) return fingerprint == written ? SlotSeen::Config::kWritten : SlotSeen::Config::kOther;
  const HandleHolder file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  error = file.Valid() ? 0 : GetLastError();
  return file.Valid() ? SlotSeen::Config::kBroken : SlotSeen::Config::kUnreadable;
}

// The package's slot, named from the identity of the folder that holds it (its volume and file
// index) and its long name, so that every spelling of its path (another drive letter mapped to
// it, a share, a short name) finds the same slot; empty, with the system's error, when that
// folder cannot be opened.
std::string SlotOf(const std::string& packagePath, DWORD& error) {
  const std::string path = LongPackagePath(packagePath);
  const size_t slash = path.rfind('\\');
  if (slash == std::string::npos) {
    error = ERROR_BAD_PATHNAME;
    return {};
  }
  const HandleHolder folder(CreateFileA(path.substr(0, slash).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION identity = {};
  if (!folder.Valid() || !GetFileInformationByHandle(folder.Get(), &identity)) {
    error = GetLastError();
    return {};
  }
  std::string name = path.substr(slash + 1);
  CharUpperBuffA(name.data(), static_cast<DWORD>(name.size()));
  const std::string key = FormatText("%08lx-%08lx%08lx\\", identity.dwVolumeSerialNumber, identity.nFileIndexHigh,
                                     identity.nFileIndexLow) +
                          name;
  return Join(DataPaths::Get().tempFolder, SlotName(key));
}

// One slot as it is seen now, its record held (others may only read it) until it is settled.
struct Slot {
  std::string backup;
  std::string record;
  std::string package;  // the caller's, or the record's
  std::string named;    // the package a record of another slot names
  SlotSeen seen;
  HandleHolder held;
  DWORD recordError = 0, configError = 0;
};

// Everything a settling looks at, with the record held. slot.package: the package the caller
// settles, or empty at a start; a record read is the slot's only when it names a package folder
// whose slot this is, and then names the package, under this tool's spelling of Packages. One
// that names a package folder whose slot is another now only names it (slot.named).
void Look(Slot& slot) {
  SlotSeen& seen = slot.seen;
  slot.record = slot.backup + kRecordSuffix;
  // Opened as itself: a link put at its name is never followed, so nothing is read or deleted
  // through one.
  slot.held = HandleHolder(CreateFileA(slot.record.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                       nullptr));
  BY_HANDLE_FILE_INFORMATION file = {};
  char text[MAX_PATH * 4] = {};
  DWORD read = 0;
  if (!slot.held.Valid()) {
    slot.recordError = GetLastError();
    seen.record = NotThere(slot.recordError)                     ? SlotSeen::Record::kNone
                  : slot.recordError == ERROR_SHARING_VIOLATION ? SlotSeen::Record::kHeld
                                                                 : SlotSeen::Record::kUnreadable;
  } else if (GetFileInformationByHandle(slot.held.Get(), &file) &&
             (file.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    // A link or a folder: the tool writes neither.
    seen.record = SlotSeen::Record::kUnknown;
  } else if (!ReadFile(slot.held.Get(), text, sizeof text - 1, &read, nullptr)) {
    slot.recordError = GetLastError();
    seen.record = SlotSeen::Record::kUnreadable;
  } else {
    const std::optional<SaveRecord> record = ParseRecord(std::string_view(text, read));
    const std::string package =
        record ? LongPackagePath(DataPaths::Get().packagesFolder) + kPathSeparator + record->package : std::string();
    const bool named = record && IsValidPackageName(record->package);
    const bool ofThisSlot = named && PackageSlot(package) == slot.backup;
    seen.record = ofThisSlot ? SlotSeen::Record::kRead
                  : named    ? SlotSeen::Record::kOfAnotherSlot
                             : SlotSeen::Record::kUnknown;
    if (ofThisSlot) {
      seen.text = *record;
      slot.package = package;
    } else if (named) {
      slot.named = package;
    }
  }
  seen.backup = Exists(slot.backup);
  seen.part = Exists(slot.backup + kPartSuffix);
  seen.othersMayWrite = OthersMayWriteSlot(slot.backup);
  if (seen.record != SlotSeen::Record::kRead) return;
  seen.scriptRuns = ScriptRuns(seen.text.script);
  seen.backupIsOld = seen.backup && CfgFile::Fingerprint(ConfigOf(slot.backup)) == seen.text.oldConfig;
  seen.package = LookAtConfig(ConfigOf(slot.package), seen.text.newConfig, slot.configError);
  seen.packageWhole = MissingPackageFile(slot.package).empty();
}

const char* WhyKept(Reason reason) {
  switch (reason) {
    case Reason::kNoRecord: return "its record is gone";
    case Reason::kRecordUnknown: return "its record does not name a package of its own";
    case Reason::kOthersMayWrite: return "other accounts may have written it or its record";
    case Reason::kNotTheOldPackage: return "it is not the old package its record names";
    case Reason::kAnotherConfig: return "its package holds another configuration than that save wrote";
    default: return "";
  }
}

// What settling slots did, said once: in the log as it happens, and in one box at the end.
class Report {
 public:
  void Undone(const std::string& package, const std::string& aside) {
    undone_.push_back(package + (aside.empty() ? std::string() : " (what the save left is kept in " + aside + ")"));
  }
  // package: the one a record of another slot names.
  void Kept(const std::string& path, Reason reason, const std::string& package) {
    if (reason == Reason::kRecordOfAnotherSlot) {
      // The package may be what that save left: only a comparison tells which copy to keep.
      OnItsOwn(package + " may have been left cut short by an earlier save: its Packages folder was made anew, or "
                         "the data root moved, since that save began, so what it set aside of the old package is not "
                         "put back. It is kept in",
               path, "; compare the package with it before removing either",
               "Compare the package with the kept copy before removing either.");
      return;
    }
    LogLine() << "WARNING: An old package left by an earlier save is kept in " << path << " (" << WhyKept(reason)
              << "); it may be removed once it is not needed";
    kept_.push_back(path + " (" + WhyKept(reason) + ")");
  }
  // A failed save found a whole package with another configuration than it wrote where the old
  // package goes back.
  void Displaced(const std::string& package, const std::string& aside) {
    OnItsOwn(package + " held a whole package with another configuration than the save wrote; it is kept in", aside,
             "", "Remove it once it is not needed.");
  }
  void Failed(const std::string& why) { failed_.push_back(why); }
  void Show() const {
    std::string text;
    const auto paragraph = [&text](const std::string& lines) { text += (text.empty() ? "" : "\n\n") + lines; };
    const auto list = [&paragraph](std::string title, const std::vector<std::string>& lines, const char* end) {
      for (const std::string& line : lines) title += "\n" + line;
      if (!lines.empty()) paragraph(title + end);
    };
    list("Saves cut short before they were confirmed; the old package is back in:", undone_, "");
    list("Old packages left by earlier saves are kept in:", kept_,
         "\nThey are not looked at again; remove them once they are not needed.");
    for (const std::string& lines : ownParagraphs_) paragraph(lines);
    for (const std::string& failure : failed_) paragraph(failure);
    if (!text.empty()) ShowErrorBox(text);
  }

 private:
  // What is kept aside with words of its own: a WARNING line, and a paragraph of its own in the box.
  void OnItsOwn(const std::string& what, const std::string& path, const char* logAdvice, const char* boxAdvice) {
    LogLine() << "WARNING: " << what << " " << path << logAdvice;
    ownParagraphs_.push_back(what + ":\n" + path + "\n" + boxAdvice);
  }

  std::vector<std::string> undone_, kept_, ownParagraphs_, failed_;
};

// Why the slot cannot be settled now, and the way out; empty when it can.
std::string Refusal(const Slot& slot, Reason reason) {
  const std::string& record = slot.record;
  switch (reason) {
    case Reason::kRecordHeld:
      return "may still run: its record " + record + " is held open by another program. Wait for that save to end, "
             "or close what holds it open";
    case Reason::kRecordUnreadable:
      return "left a record " + record + " that cannot be read (" + ErrorText(slot.recordError) +
             "). Let this account read it, or remove it";
    case Reason::kScriptRuns:
      return "still runs: its script (process " + std::to_string(slot.seen.text.script.id) +
             ") has not ended. Wait for it to end, or, if no save of the package runs, remove " + record;
    case Reason::kConfigUnreadable:
      return "was cut short, and whether its old package in " + slot.backup + " goes back cannot be told: " +
             ConfigOf(slot.package) + " cannot be read (" + ErrorText(slot.configError) +
             "). Close what holds it open, or let this account read it";
    default: return {};
  }
}

// A record that names no package is named by what follows.
std::string EarlierSave(const Slot& slot) {
  return "An earlier save " + (slot.package.empty() ? std::string() : "of the package " + slot.package + " ");
}

// Acts on the decision; what it did goes to the report. Empty, or why the slot is not settled
// (with the way out).
std::string Settle(Slot& slot, Report& report) {
  const Decision decision = Decide(slot.seen);
  if (decision.verdict == Verdict::kFree) return {};
  if (decision.verdict == Verdict::kRefuse) return Refusal(slot, decision.reason);
  StepResult result;
  std::string aside;
  if (decision.verdict == Verdict::kRemove) {
    result = RemoveBackup(slot.backup);
    if (result.Ok() && (slot.seen.backup || slot.seen.part))
      LogLine() << "Removed the old package's backup " << slot.backup << " left by an earlier save";
  } else if (decision.verdict == Verdict::kKeep) {
    for (const std::string& path : {slot.backup, slot.backup + kPartSuffix}) {
      if (!result.Ok() || !Exists(path)) continue;
      // A link is taken away itself, never followed: what it points at is no one's backup.
      if (IsLink(path)) {
        const FolderRemover link(path);
        if (Exists(path)) result = {StepResult::kRemove, path, {}, 0};
        continue;
      }
      std::string kept;
      result = MoveToKept(path, slot.backup, kept);
      if (result.Ok()) report.Kept(kept, decision.reason, slot.named);
    }
  } else {
    LogLine() << "Putting back the old package " << slot.package << " left in " << slot.backup << " by an earlier save";
    if (Exists(slot.package)) {
      // What the save left was never confirmed: it is kept, never deleted.
      result = MoveToKept(slot.package, slot.backup, aside);
      if (result.Ok()) LogLine() << "Moved the unconfirmed package folder " << slot.package << " aside to " << aside;
    }
    if (result.Ok()) result = PutBackFrom(slot.backup, slot.package);
    if (result.Ok()) {
      LogLine() << "Restored the old package " << slot.package;
      report.Undone(slot.package, aside);
    }
  }
  if (result.Ok() && slot.held.Valid())
    if (const DWORD unremoved = DeleteHeld(slot.held)) result = {StepResult::kRemove, slot.record, {}, unremoved};
  if (result.Ok()) return {};
  const std::string what = decision.verdict == Verdict::kPutBack
                               ? "was cut short, and its old package in " + slot.backup + " could not be put back: "
                               : "left " + slot.backup + ", which could not be settled: ";
  return what + Describe(result) + ". " + WayOut(result);
}

}  // namespace

ProcessMark MarkOf(HANDLE process) {
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return {};
  return {GetProcessId(process), static_cast<uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime};
}

std::string LongPackagePath(const std::string& path) {
  const std::string full = NormalisedFolder(path);
  char buffer[MAX_PATH * 4] = {};
  const DWORD got = GetLongPathNameA(full.c_str(), buffer, sizeof buffer);
  if (got > 0 && got < sizeof buffer) return buffer;
  // Not there yet (a new package): its parent's long form and its name as given.
  const size_t slash = full.rfind('\\');
  if (slash == std::string::npos || slash + 1 == full.size()) return full;
  return LongPackagePath(full.substr(0, slash + 1)) + kPathSeparator + full.substr(slash + 1);
}

std::string PackageSlot(const std::string& packagePath) {
  DWORD error = 0;
  return SlotOf(packagePath, error);
}

PackageBackup::PackageBackup(const std::string& packagePath, const std::string& newConfig)
    : package_(packagePath), slot_(PackageSlot(packagePath)) {
  record_.package = package_.substr(package_.rfind('\\') + 1);
  record_.newConfig = newConfig;
}

bool PackageBackup::Write() {
  if (handle_.Valid() && WriteAt0(handle_.Get(), RecordText(record_))) return true;
  const DWORD error = GetLastError();
  LogLine() << "ERROR: Could not write the backup record " << slot_ << kRecordSuffix << ": " << ErrorText(error);
  return false;
}

bool PackageBackup::Begin() {
  const std::string& package = package_;
  if (slot_.empty()) {
    LogLine() << "ERROR: The package " << package << " is not saved: the folder that holds it cannot be opened";
    return false;
  }
  record_.oldConfig = CfgFile::Fingerprint(ConfigOf(package));
  // Made new: never written through a link someone put at its name, and no other save of the
  // package can begin while it stands.
  handle_ = HandleHolder(CreateFileA((slot_ + kRecordSuffix).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!Write()) {
    if (handle_.Valid()) DeleteHeld(handle_);
    return false;
  }
  // The slot was settled before this save: what stands there now came meanwhile, and is left for
  // the next settling to judge.
  if (Exists(slot_) || Exists(slot_ + kPartSuffix)) {
    LogLine() << "ERROR: The package " << package << " is not saved: " << slot_
              << " came into its slot meanwhile. Edit or save the package again.";
    DeleteHeld(handle_);
    return false;
  }
  WfPlatform::Current().Checkpoint("record written");
  if (!FolderInfo(package).ExistsAsFolder()) return true;
  const bool link = IsLink(package);
  const StepResult moved = MoveFolder(package, slot_, true);
  movedAside_ = Exists(slot_);
  if (moved.Ok()) {
    LogLine() << "Moved the old package " << package << " aside to " << slot_;
    WfPlatform::Current().Checkpoint("package moved aside");
    return true;
  }
  LogLine() << "ERROR: Could not move the old package " << package << " aside to " << slot_ << ": " << Describe(moved);
  // A link still stands whole: only the copy goes again. A folder lost its files in part: it
  // comes back whole.
  if (link && movedAside_) {
    const FolderRemover copy(slot_);
    movedAside_ = Exists(slot_);
  }
  if (movedAside_)
    Undo();
  else
    DeleteHeld(handle_);
  return false;
}

bool PackageBackup::ScriptStarted(HANDLE process) {
  record_.script = MarkOf(process);
  return Write();
}

bool PackageBackup::Confirm() {
  record_.confirmed = true;
  if (!Write()) return false;
  WfPlatform::Current().Checkpoint("save confirmed");
  const bool hadBackup = Exists(slot_);
  const StepResult removed = RemoveBackup(slot_);
  if (!removed.Ok()) {
    // Where others may write the slot a start keeps it aside instead.
    LogLine() << "ERROR: Could not remove the old package's backup: " << Describe(removed) << "; a later start "
              << (OthersMayWriteSlot(slot_) ? "keeps it aside" : "removes it");
    return true;
  }
  WfPlatform::Current().Checkpoint("backup removed");
  if (const DWORD error = DeleteHeld(handle_))
    LogLine() << "ERROR: Could not remove the backup record " << slot_ << kRecordSuffix << ": " << ErrorText(error);
  if (hadBackup) LogLine() << "Removed the old package's backup " << slot_;
  return true;
}

void PackageBackup::Undo() {
  const std::string& package = package_;
  // What others may have written in the slot meanwhile never goes back: the next settling keeps
  // it aside.
  if (movedAside_ && OthersMayWriteSlot(slot_)) {
    LogLine() << "ERROR: The old package " << package << " is left in " << slot_
              << ": other accounts may have written it; it is kept aside at the next start";
    return;
  }
  Report report;
  DWORD unread = 0;
  if (IsAnotherWholePackage(LookAtConfig(ConfigOf(package), record_.newConfig, unread),
                            MissingPackageFile(package).empty())) {
    // Maybe not this save's at all (another save's, or one put there by hand): it is kept, never
    // removed.
    std::string aside;
    const StepResult moved = MoveToKept(package, slot_, aside);
    if (!moved.Ok()) {
      LogLine() << "ERROR: Could not restore the old package " << package << "; it is left in " << slot_ << ": "
                << Describe(moved);
      return;
    }
    report.Displaced(package, aside);
  } else if (Exists(package)) {
    const FolderRemover partial(package);
    LogLine() << "Removed the partial package " << package << " (" << partial.filesRemoved << " files, "
              << partial.foldersRemoved << " folders)";
  }
  if (movedAside_) {
    const StepResult back = PutBackFrom(slot_, package);
    if (!back.Ok()) {
      LogLine() << "ERROR: Could not restore the old package " << package << "; it is left in " << slot_ << ": "
                << Describe(back);
      report.Show();
      return;
    }
    LogLine() << "Restored the old package " << package;
  }
  DeleteHeld(handle_);
  report.Show();
}

void PackageBackup::RecoverLeftovers() {
  // Every slot that holds anything: a record, a backup or a part.
  std::set<std::string> slots;
  FindHolder find(Join(DataPaths::Get().tempFolder, std::string(kSlotPrefix) + "*"));
  for (bool more = find.Valid(); more; more = find.Next())
    if (const std::string slot = SlotOfName(find.data.cFileName); !slot.empty()) slots.insert(slot);
  Report report;
  for (const std::string& name : slots) {
    Slot slot;
    slot.backup = Join(DataPaths::Get().tempFolder, name);
    Look(slot);
    const std::string why = Settle(slot, report);
    if (why.empty()) continue;
    // What waits for a save that runs or a file to be let go, or only for its removal, is settled
    // later: nothing is at stake meanwhile.
    const Verdict verdict = Decide(slot.seen).verdict;
    if (verdict == Verdict::kRefuse || verdict == Verdict::kRemove) {
      LogLine() << "WARNING: " << EarlierSave(slot) << why << "; it is left for now.";
      continue;
    }
    LogLine() << "ERROR: " << EarlierSave(slot) << why << ".";
    report.Failed(EarlierSave(slot) + why + ".");
  }
  report.Show();
}

std::string PackageBackup::SettleEarlierSavesOf(const std::string& packagePath) {
  Slot slot;
  slot.package = LongPackagePath(packagePath);
  DWORD error = 0;
  slot.backup = SlotOf(slot.package, error);
  if (slot.backup.empty())
    return "Whether an earlier save of the package " + slot.package + " still runs cannot be told: the folder that "
           "holds it cannot be opened (" + ErrorText(error) + "); let this account open it, then edit or save the "
           "package again.";
  Look(slot);
  Report report;
  const std::string why = Settle(slot, report);
  report.Show();
  return why.empty() ? std::string() : EarlierSave(slot) + why + "; then edit or save the package again.";
}
