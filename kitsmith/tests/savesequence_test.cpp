// Package saves against every short run of saves, saves cut short, starts, and what other
// programs and accounts do meanwhile: the real save steps on a real package folder in this
// process, a stand-in writing the package where the save script would. Whatever the run, no
// confirmed save is undone, nothing is lost, and the next save goes on once what held it up
// has let go.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "options/CfgFile.h"
#include "packages/DataFolders.h"
#include "packages/PackageBackup.h"
#include "packages/SaveDecision.h"
#include "logpane/LogPane.h"
#include "WfPlatform.h"
#include "WinHolders.h"

namespace {

const auto* const g_environment =
    testing::AddGlobalTestEnvironment(new DataRootEnvironment("kitsmith-saveseq"));

// The longest run of steps tried; each run ends with one more whole save. Four steps would take
// minutes under Wine, where every file call is a round trip to the server.
constexpr int kLongestRun = 3;

enum class Step {
  kSave,
  kCutAtRecordWritten,
  kCutAtMovedAside,
  kCutAtEmptyConfig,  // the script wrote an empty configuration file only, as on a full disk
  kCutBeforeConfirm,  // the script wrote the whole package
  kCutAtConfirmed,
  kCutAtRemovalBegun,
  kCutAtBackupRemoved,
  kScriptFails,
  kOpenTemp,
  kCloseTemp,
  kRecordRewritten,   // by another account, which first made the record writable by all
  kRecordHeld,        // by another program
  kHolderLetsGo,
  kStart,
  kCount
};
constexpr int kSteps = static_cast<int>(Step::kCount);

const char* NameOf(Step step) {
  switch (step) {
    case Step::kSave: return "save";
    case Step::kCutAtRecordWritten: return "save cut at 'record written'";
    case Step::kCutAtMovedAside: return "save cut at 'package moved aside'";
    case Step::kCutAtEmptyConfig: return "save cut after its script wrote an empty Idagent.cfg";
    case Step::kCutBeforeConfirm: return "save cut after its script wrote the whole package";
    case Step::kCutAtConfirmed: return "save cut at 'save confirmed'";
    case Step::kCutAtRemovalBegun: return "save cut at 'backup removal begun'";
    case Step::kCutAtBackupRemoved: return "save cut at 'backup removed'";
    case Step::kScriptFails: return "save whose script fails";
    case Step::kOpenTemp: return "Temp opened to every account";
    case Step::kCloseTemp: return "Temp closed again";
    case Step::kRecordRewritten: return "record rewritten by another account";
    case Step::kRecordHeld: return "record held open by another program";
    case Step::kHolderLetsGo: return "the holder lets go";
    case Step::kStart: return "start";
    case Step::kCount: break;
  }
  return "?";
}

// The checkpoint at which the save is cut, for the cuts the save itself reaches.
const char* CheckpointOf(Step step) {
  switch (step) {
    case Step::kCutAtRecordWritten: return "record written";
    case Step::kCutAtMovedAside: return "package moved aside";
    case Step::kCutAtConfirmed: return "save confirmed";
    case Step::kCutAtRemovalBegun: return "backup removal begun";
    case Step::kCutAtBackupRemoved: return "backup removed";
    default: return nullptr;
  }
}

bool IsSave(Step step) { return step <= Step::kScriptFails; }

std::string Trail(const std::vector<Step>& steps) {
  std::string text;
  for (size_t i = 0; i < steps.size(); ++i) text += (i ? " -> " : "") + std::string(NameOf(steps[i]));
  return text.empty() ? "(no steps)" : text;
}

// Thrown where a save is cut short: the unwinding closes what the save held, as a crash would.
struct CutShort {};

// Every box is answered OK and kept; a save is cut at the checkpoint the test names.
class SequencePlatform : public WfPlatform {
 public:
  SequencePlatform() : previous_(WfPlatform::Install(this)) {}
  ~SequencePlatform() override { WfPlatform::Install(previous_); }
  SequencePlatform(const SequencePlatform&) = delete;
  SequencePlatform& operator=(const SequencePlatform&) = delete;

  int MessageBox(HWND, const char* text, const char*, UINT) override {
    boxes.push_back(text ? text : "");
    return IDOK;
  }
  void Checkpoint(const char* step) override {
    if (atCheckpoint) atCheckpoint(step ? step : "");
  }

  std::vector<std::string> boxes;
  std::function<void(const std::string&)> atCheckpoint;

 private:
  WfPlatform* previous_;
};

// Gives a file or folder the access list of the SDDL text (Wine maps it onto the host mode).
bool SetAccess(const std::string& path, const std::string& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  std::string target = path;
  const bool set = GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) &&
                   SetNamedSecurityInfoA(target.data(), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, list, nullptr) == ERROR_SUCCESS;
  LocalFree(descriptor);
  return set;
}

// The configuration save n writes (0: the package's first, OLD), and what its kit files hold.
std::string ConfigOf(int n) { return "CS[2] CR[" + std::to_string(n + 1) + "] RA[10.0.0.1] "; }
std::string KitOf(int n) { return "kit of save " + std::to_string(n) + "\r\n"; }

class SaveSequences : public testing::Test {
 protected:
  void SetUp() override {
    // An interpreter that has ended, held so its id is not reused: a script that no longer runs.
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    char line[] = "cmd.exe /c exit 0";
    ASSERT_TRUE(StartRetried([&] {
      return CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                            &process);
    }));
    CloseHandle(process.hThread);
    script_.Reset(process.hProcess);
    ASSERT_EQ(WaitForSingleObject(script_.Get(), 30000), WAIT_OBJECT_0);

    for (int n = 0; n <= kLongestRun + 1; ++n) {
      const std::string file = configs_ / ("save" + std::to_string(n) + ".cfg");
      WriteTextFile(file, ConfigOf(n));
      fingerprints_.push_back(CfgFile::Fingerprint(file));
      ASSERT_FALSE(fingerprints_.back().empty()) << ConfigOf(n);
    }
    const std::string user = CurrentUserSidText();
    privateAccess_ = "D:P(A;OICI;FA;;;" + user + ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    openAccess_ = "D:P(A;;FA;;;" + user + ")(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;WD)";
  }

  // A fresh data root: Temp, and the package whole with OLD.
  void Fresh() {
    holder_.Close();
    for (const std::string& folder : {paths_.tempFolder, paths_.packagesFolder}) {
      RemoveTree(folder);
      ASSERT_FALSE(PathExists(folder)) << "the data root could not be made fresh: " << folder
                                       << " stays (a file in it still open?)";
    }
    ASSERT_TRUE(CreatePath(paths_.tempFolder + "\\"));
    ASSERT_TRUE(CreatePath(package_ + "\\"));
    WritePackage(0, ConfigOf(0));
    saves_ = 0;
    confirmed_ = 0;
    tempOpen_ = false;
    refusals_.clear();
    platform_.boxes.clear();
    log_.Clear();
  }

  // What the save script writes: the package folder, its kit files, its configuration.
  void WritePackage(int n, const std::string& config) {
    CreateDirectoryA(package_.c_str(), nullptr);
    CreateDirectoryA((package_ + "\\Scripts").c_str(), nullptr);
    WriteTextFile(package_ + "\\Kit.dat", KitOf(n));
    WriteTextFile(package_ + "\\Scripts\\Run.cmd", KitOf(n));
    WriteTextFile(package_ + "\\Idagent.cfg", config);
  }

  // True when the folder holds save n's package whole.
  static bool HoldsWhole(const std::string& folder, int n) {
    return ReadTextFile(folder + "\\Idagent.cfg") == ConfigOf(n) && ReadTextFile(folder + "\\Kit.dat") == KitOf(n) &&
           ReadTextFile(folder + "\\Scripts\\Run.cmd") == KitOf(n);
  }

  std::vector<std::string> RecordsInTemp() const {
    std::vector<std::string> records;
    for (const std::string& name : NamesIn(paths_.tempFolder, kSlotPrefix))
      if (!SlotOfName(name).empty() && name.ends_with(kRecordSuffix)) records.push_back(paths_.tempFolder + "\\" + name);
    return records;
  }

  // One save, as SavePackage drives it, cut short or failing as the step says. Empty, or what
  // went wrong that nothing explains.
  std::string Save(Step step) {
    const int n = ++saves_;
    const std::string refusal = PackageBackup::SettleEarlierSavesOf(package_);
    if (!refusal.empty()) {
      refusals_.push_back(refusal);
      return holder_.Valid() ? std::string() : "the save was refused though nothing holds a record: " + refusal;
    }
    // What an edit would open the package with.
    if (const std::string broken = Broken(); !broken.empty()) return "once earlier saves were settled, " + broken;
    const char* cutAt = CheckpointOf(step);
    platform_.atCheckpoint = [&](const std::string& reached) {
      if (reached == "save confirmed") confirmed_ = n;
      if (cutAt && reached == cutAt) {
        ++cutsMade_[static_cast<int>(step)];
        throw CutShort{};
      }
    };
    std::string fault;
    try {
      PackageBackup backup(LongPackagePath(package_), fingerprints_[n]);
      if (!backup.Begin()) {
        fault = "Begin failed though nothing refused the save";
      } else if (!backup.ScriptStarted(script_.Get())) {
        fault = "ScriptStarted failed";
        backup.Undo();
      } else if (step == Step::kCutAtEmptyConfig || step == Step::kScriptFails) {
        CreateDirectoryA(package_.c_str(), nullptr);
        WriteTextFile(package_ + "\\Idagent.cfg", "");
        if (step == Step::kScriptFails) {
          backup.Undo();
        } else {
          ++cutsMade_[static_cast<int>(step)];
          throw CutShort{};
        }
      } else {
        WritePackage(n, ConfigOf(n));
        if (step == Step::kCutBeforeConfirm) {
          ++cutsMade_[static_cast<int>(step)];
          throw CutShort{};
        }
        if (!backup.Confirm()) {
          fault = "Confirm failed";
          backup.Undo();
        }
      }
    } catch (const CutShort&) {
    }
    platform_.atCheckpoint = nullptr;
    return fault;
  }

  // Does one step; empty, or what went wrong (in the test's own step or in the save).
  std::string Do(Step step) {
    if (IsSave(step)) return Save(step);
    switch (step) {
      case Step::kOpenTemp:
        if (!SetAccess(paths_.tempFolder, openAccess_)) return "Temp could not be opened to every account";
        if (OthersWhoMayWrite(paths_.tempFolder).names.empty()) return "Temp opened, yet nobody else may write it";
        tempOpen_ = true;
        break;
      case Step::kCloseTemp:
        if (!tempOpen_) break;
        if (!SetAccess(paths_.tempFolder, privateAccess_)) return "Temp could not be closed again";
        if (!OthersWhoMayWrite(paths_.tempFolder).names.empty()) return "Temp closed, yet others may still write it";
        tempOpen_ = false;
        break;
      case Step::kRecordRewritten:
        for (const std::string& record : RecordsInTemp()) {
          const HandleHolder file(CreateFileA(record.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
          if (!file.Valid()) continue;  // held open: it cannot be written now
          if (!SetAccess(record, openAccess_) || OthersWhoMayWrite(record).names.empty())
            return "the record " + record + " could not be made writable by everyone";
          std::string text = ReadTextFile(record);
          const std::optional<SaveRecord> before = ParseRecord(text);
          if (!before) return "the record " + record + " does not parse before it is rewritten:\n" + text;
          const size_t state = text.find("\r\n") + 2;
          text.replace(state, 11, before->confirmed ? "unconfirmed" : "confirmed  ");
          DWORD written = 0;
          if (SetFilePointer(file.Get(), 0, nullptr, FILE_BEGIN) != 0 ||
              !WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
              written != text.size() || !SetEndOfFile(file.Get()))
            return "the record " + record + " could not be rewritten";
          const std::optional<SaveRecord> after = ParseRecord(ReadTextFile(record));
          if (!after || after->confirmed == before->confirmed) return "the record " + record + " did not flip";
        }
        break;
      case Step::kRecordHeld:
        if (holder_.Valid()) break;
        for (const std::string& record : RecordsInTemp()) {
          holder_.Reset(CreateFileA(record.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
          if (!holder_.Valid()) return "the record " + record + " could not be held open";
        }
        break;
      case Step::kHolderLetsGo:
        holder_.Close();
        break;
      case Step::kStart:
        PackageBackup::RecoverLeftovers();
        break;
      default:
        break;
    }
    return {};
  }

  // What must hold after every step; empty when it does.
  std::string Broken() const {
    const std::string inPackage = ReadTextFile(package_ + "\\Idagent.cfg");
    for (int earlier = 0; earlier < confirmed_; ++earlier)
      if (inPackage == ConfigOf(earlier))
        return "save " + std::to_string(confirmed_) + " was confirmed, yet the package holds the configuration of " +
               (earlier ? "save " + std::to_string(earlier) : std::string("OLD")) + " again";
    if (HoldsWhole(package_, confirmed_)) return {};
    for (const std::string& name : NamesIn(paths_.tempFolder, "")) {
      const std::string folder = paths_.tempFolder + "\\" + name;
      if (name != "." && name != ".." && IsDirectory(folder) && HoldsWhole(folder, confirmed_)) return {};
    }
    return "the package of " + (confirmed_ ? "save " + std::to_string(confirmed_) : std::string("OLD")) +
           ", the latest confirmed, is lost: neither the package nor a folder in Temp holds it whole";
  }

  // Everything a later step can tell apart, as text: the latest confirmed save, whether the
  // record is held, the package and Temp entry by entry with what the files hold, and who may
  // write to Temp and what lies in it (what the recovery looks at). Saves are numbered by rank
  // among those the state names: runs that differ in saves that left no trace compare equal.
  std::string StateNow() const {
    std::string state = "confirmed #" + std::to_string(confirmed_) + "#" + (holder_.Valid() ? ", record held" : "");
    Describe(paths_.packagesFolder, false, state);
    Describe(paths_.tempFolder, true, state);
    // The slot is named from the Packages folder, which every run makes anew.
    const std::string slot = PackageSlot(package_);
    const std::string digest = slot.substr(slot.size() - 16);
    for (size_t at = state.find(digest); at != std::string::npos; at = state.find(digest, at))
      state.replace(at, digest.size(), "<slot>");
    for (size_t n = 0; n < fingerprints_.size(); ++n) {
      const std::string number = "#" + std::to_string(n) + "#";
      for (const std::string& text : {ConfigOf(n), KitOf(n), fingerprints_[n]})
        for (size_t at = state.find(text); at != std::string::npos; at = state.find(text, at + number.size()))
          state.replace(at, text.size(), number);
    }
    std::set<int> named;
    for (size_t at = state.find('#'); at != std::string::npos; at = state.find('#', state.find('#', at + 1) + 1))
      named.insert(std::stoi(state.substr(at + 1)));
    int rank = 0;
    for (const int n : named) {
      const std::string number = "#" + std::to_string(n) + "#", ranked = "<" + std::to_string(rank++) + ">";
      for (size_t at = state.find(number); at != std::string::npos; at = state.find(number, at))
        state.replace(at, number.size(), ranked);
    }
    return state;
  }
  static void Describe(const std::string& path, bool withWriters, std::string& state) {
    state += "\n" + path;
    if (withWriters && !OthersWhoMayWrite(path).names.empty()) state += " (others may write)";
    if (!IsDirectory(path)) {
      state += " = " + ReadTextFile(path);
      return;
    }
    std::vector<std::string> names = NamesIn(path, "");
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      if (name != "." && name != "..") Describe(path + "\\" + name, withWriters && path == DataPaths::Get().tempFolder, state);
  }

  struct Outcome {
    std::string fault;           // empty: every check held
    bool faultAtLastStep = true;  // else the shorter run that ends there failed as well
    bool sameAsEarlier = false;   // an earlier run left the same state: what follows is its
  };

  // Runs the steps from a fresh data root, checking after each, then a whole save.
  Outcome Run(const std::vector<Step>& steps) {
    Outcome outcome;
    Fresh();
    if (HasFatalFailure()) return {"the data root could not be made fresh"};
    std::string state = steps.empty() ? StateNow() : std::string();
    for (size_t i = 0; i < steps.size(); ++i) {
      LogLine() << "== " << NameOf(steps[i]);
      std::string fault = Do(steps[i]);
      if (fault.empty()) fault = Broken();
      // The run's own state, and its one-step-shorter run's again: what is skipped rests on
      // the same steps always leaving the same state.
      if (fault.empty() && i + 2 >= steps.size()) {
        state = StateNow();
        const std::vector<Step> prefix(steps.begin(), steps.begin() + i + 1);
        const auto [earlier, first] = stateAfter_.emplace(prefix, state);
        if (!first && earlier->second != state)
          fault = "the same steps left another state than before:\n" + earlier->second + "\nnow:\n" + state;
      }
      if (!fault.empty()) {
        outcome.faultAtLastStep = i + 1 == steps.size() || fault.rfind("the same steps", 0) == 0;
        outcome.fault = "after step " + std::to_string(i + 1) + " (" + NameOf(steps[i]) + "): " + fault;
        return outcome;
      }
    }
    if (!explored_.insert(state).second) {
      outcome.sameAsEarlier = true;
      return outcome;
    }
    holder_.Close();
    LogLine() << "== the closing save";
    const size_t refused = refusals_.size();
    const int n = saves_ + 1;
    std::string fault = Save(Step::kSave);
    if (fault.empty() && refusals_.size() != refused) fault = "refused: " + refusals_.back();
    if (fault.empty() && confirmed_ != n) fault = "it was never confirmed";
    if (fault.empty()) fault = Broken();
    if (fault.empty() && !HoldsWhole(package_, n)) fault = "the package does not hold it whole";
    if (!fault.empty()) outcome.fault = "the closing save (save " + std::to_string(n) + ") failed: " + fault;
    return outcome;
  }

  std::string Details() const {
    std::string text = "The operation log:\n" + log_.Text();
    for (const std::string& box : platform_.boxes) text += "A box said:\n" + box + "\n";
    for (const std::string& refusal : refusals_) text += "A save was refused:\n" + refusal + "\n";
    text += "In Temp:";
    for (const std::string& name : NamesIn(paths_.tempFolder, "")) text += " " + name;
    return text + "\nThe package's Idagent.cfg: \"" + ReadTextFile(package_ + "\\Idagent.cfg") + "\"\n";
  }

  const DataPaths& paths_ = DataPaths::Get();
  const std::string package_ = paths_.packagesFolder + "\\New Package 1";
  SequencePlatform platform_;
  LogCapture log_;
  HandleHolder script_;
  ScratchDir configs_{"kitsmith-saveseq-configs"};
  std::vector<std::string> fingerprints_;
  std::string privateAccess_, openAccess_;
  int cutsMade_[kSteps] = {};

  HandleHolder holder_;  // another program's hold on the record
  int saves_ = 0;        // saves begun; save n writes ConfigOf(n)
  int confirmed_ = 0;    // the latest save that passed "save confirmed"; 0: none (OLD stands)
  bool tempOpen_ = false;
  std::vector<std::string> refusals_;

  std::map<std::vector<Step>, std::string> stateAfter_;  // every run of steps begun, and the state it left
  std::set<std::string> explored_;  // states every continuation of which is run
};

// Every run of up to kLongestRun steps, shortest first so that the first faults shown are the
// shortest. A run that leaves a state an earlier run left goes no further: whatever follows it
// is what follows that one (the saves' numbers aside); nor does a run that failed.
TEST_F(SaveSequences, NoConfirmedSaveIsUndoneAndNothingIsLost) {
  const ULONGLONG began = GetTickCount64();
  int sequences = 0, run = 0, sameAsEarlier = 0, failed = 0;
  std::set<std::vector<Step>> goNoFurther;
  std::string shortList;
  std::vector<Step> steps;
  for (int length = 0; length <= kLongestRun; ++length) {
    steps.assign(length, Step::kSave);
    for (bool more = true; more;) {
      ++sequences;
      bool continues = false;
      for (int i = 1; i < length && !continues; ++i)
        continues = goNoFurther.count(std::vector<Step>(steps.begin(), steps.begin() + i)) != 0;
      if (!continues) {
        const Outcome outcome = Run(steps);
        if (HasFatalFailure()) return;
        ++run;
        sameAsEarlier += outcome.sameAsEarlier;
        if (outcome.sameAsEarlier || !outcome.fault.empty()) goNoFurther.insert(steps);
        if (!outcome.fault.empty() && outcome.faultAtLastStep) {
          if (++failed <= 5)
            ADD_FAILURE() << "Steps: " << Trail(steps) << "\n" << outcome.fault << "\n" << Details();
          else if (failed <= 100)
            shortList += Trail(steps) + "\n  " + outcome.fault + "\n";
        }
      }
      // The next run of this length, the last step counting fastest.
      more = false;
      for (int i = length - 1; i >= 0 && !more; --i) {
        const int next = static_cast<int>(steps[i]) + 1;
        more = next < kSteps;
        steps[i] = static_cast<Step>(more ? next : 0);
      }
    }
  }
  EXPECT_EQ(failed, 0) << "runs that failed (the first 5 shown in full above; up to 100 more here):\n" << shortList;
  // A cut the save never reaches tests nothing: its checkpoint may have been renamed.
  for (int i = 0; i < kSteps; ++i) {
    const Step step = static_cast<Step>(i);
    if (CheckpointOf(step) || step == Step::kCutAtEmptyConfig || step == Step::kCutBeforeConfirm) {
      EXPECT_GT(cutsMade_[i], 0) << "no save was ever cut as in: " << NameOf(step);
    }
  }
  RecordProperty("sequences", sequences);
  RecordProperty("run", run);
  std::cout << sequences << " sequences of up to " << kLongestRun << " of " << kSteps << " steps: " << run
            << " run (" << sameAsEarlier << " of them reached the state of an earlier run), "
            << sequences - run << " continue one of those or a failed run; " << failed << " failed; "
            << (GetTickCount64() - began) / 1000.0 << " s\n";
}

}  // namespace
