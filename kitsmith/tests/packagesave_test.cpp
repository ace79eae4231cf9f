// What a package save leaves in Temp and what becomes of it, end to end: saves cut short by a
// crash at each step (a child program ends itself there), records others planted or hold, and
// the refusals before an edit or save, through the real scripts under Wine's cmd.exe.
#include "WorkflowFixture.h"

#include <tlhelp32.h>

#include <optional>

namespace {

const auto* const g_environment =
    testing::AddGlobalTestEnvironment(new DataRootEnvironment("kitsmith-saves"));

// What MakePackage("10.0.0.1") saves, and what the cut-short child saves over it.
const std::string kOld = "CS[2] CR[1] RA[10.0.0.1] RP[139] LD[1] ";
const std::string kCut = "CS[2] CR[2] RA[10.9.9.9] RP[139] LD[1] ";

std::string ConfigIn(const std::string& folder) { return ReadTextFile(folder + "\\Idagent.cfg"); }

// The step at which CutShortSave.DISABLED_Child ends itself: a step the save reaches, or one of
// the real save script's, which is cut right after it copied the configuration file: "script";
// "script empties the configuration" and "script cuts the configuration to <text>" first leave
// it empty or holding only the text, as a copy on a full disk or a kill does; "script waits"
// then waits instead of ending, and "script waits at the end" waits before its last line.
// "new package: <step>": the first save of a new package, else an edit of New Package 1.
constexpr char kCutAtVariable[] = "KITSMITH_TEST_CUT_AT";
// The revision the child saves with; unset: the next.
constexpr char kRevisionVariable[] = "KITSMITH_TEST_REVISION";
constexpr char kCutsTo[] = "script cuts the configuration to ";

// The child's boxes are no part of what its parent tests.
class AnsweringPlatform : public ScriptedPlatform {
 public:
  int MessageBox(HWND, const char*, const char*, UINT) override { return IDOK; }
};

// Run only by the tests of saves cut short, as a program of its own: the program ends half way
// through a save, as a crash or a power cut would (the save script, when it is cut there, ends
// with it).
TEST(CutShortSave, DISABLED_Child) {
  char variable[256] = "script";
  GetEnvironmentVariableA(kCutAtVariable, variable, sizeof(variable));
  const std::string cutAt = variable;
  const std::string newPackage = "new package: ";
  const bool fresh = cutAt.rfind(newPackage, 0) == 0;
  const std::string step = fresh ? cutAt.substr(newPackage.size()) : cutAt;
  char revision[16] = "-1";
  GetEnvironmentVariableA(kRevisionVariable, revision, sizeof(revision));
  AnsweringPlatform platform;
  DialogDriver driver;
  LogCapture log;
  MaintWorkflow_base::InstallEditorFactory(&MakeStandInEditor);
  platform.atCheckpoint = [&](const std::string& reached) {
    if (reached == step) TerminateProcess(GetCurrentProcess(), 3);
  };
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    const std::string script =
        DataPaths::Get().tempFolder + "\\PackAsm-" + workflow.OperationId() + "\\Save-Package.cmd";
    std::string text = ReadTextFile(script);
    const std::string copied = "\\Idagent.cfg\" >nul\r\nif errorlevel 1 goto failed\r\n";
    const bool atTheEnd = step == "script waits at the end";
    const size_t found = text.find(atTheEnd ? std::string(">>\"%pkg%\\package-version.cmd\"") : copied);
    const size_t at = atTheEnd ? found : found + copied.size();
    const std::string spoil = step == "script empties the configuration" ? "cd . >\"%pkg%\\Idagent.cfg\"\r\n"
                              : step.rfind(kCutsTo, 0) == 0
                                  ? "echo " + step.substr(std::strlen(kCutsTo)) + ">\"%pkg%\\Idagent.cfg\"\r\n"
                                  : "";
    // "script waits": the script goes on once Temp\go-on exists, as a slow script would.
    const std::string end = step.rfind("script waits", 0) == 0
                                ? ":wait\r\nif not exist \"%temp_root%\\go-on\" goto wait\r\n"
                                : "exit /b 1\r\n";
    if (step.rfind("script", 0) == 0 && found != std::string::npos)
      text.insert(at, spoil + "taskkill /f /pid " + std::to_string(GetCurrentProcessId()) + " >nul\r\n" + end);
    WriteTextFile(script, text);
    working.Find("RA")->SetFromText(L"10.9.9.9", AuthCfg::kEditor);
    workflow.SavePackage(std::atoi(revision), false);
    return IDCANCEL;
  };
  std::unique_ptr<MaintWorkflow_base> workflow;
  if (fresh) {
    driver.When(IDD_PICK_PROTOTYPE_VERSION, [](DialogActions& ui) { ui.PressOK(); });
    workflow = std::make_unique<NewPackageWorkflow>(nullptr);
  } else {
    driver.When(IDD_PACKAGE_SAVE_OPEN, [](DialogActions& ui) {
      ui.PickListItem(IDC_PACKAGE_LIST, "New Package 1");
      ui.PressOK();
    });
    workflow = std::make_unique<EditPackageWorkflow>(nullptr);
  }
  workflow->Execute();
  ADD_FAILURE() << "the save was not cut short at " << cutAt << "\nThe operation log:\n" << log.Text();
}

// Runs the child that ends itself at the step (saving with the revision, -1: the next), in the
// data root as this program spells it or as given; its exit code, or STILL_ACTIVE.
DWORD RunCutShortChild(const std::string& step, int revision = -1, const std::string& dataRoot = {}) {
  SetEnvironmentVariableA(kCutAtVariable, step.c_str());
  SetEnvironmentVariableA(kRevisionVariable, std::to_string(revision).c_str());
  const DWORD code = RunChildTest("CutShortSave.DISABLED_Child", dataRoot);
  SetEnvironmentVariableA(kCutAtVariable, nullptr);
  SetEnvironmentVariableA(kRevisionVariable, nullptr);
  return code;
}

// Runs the child that ends itself at the step; true when it did (and no script of it runs).
bool RunCutShortSave(const std::string& step, int revision = -1) {
  const DWORD code = RunCutShortChild(step, revision);
  // The script's own end takes the program with it, with no code of ours.
  return (step.rfind("script", 0) == 0 ? code != STILL_ACTIVE : code == 3) &&
         ScriptsEnded(DataPaths::Get().tempFolder);
}

// Makes the record's script line name this process, in place.
void RecordScript(const std::string& record, HANDLE process) {
  const ProcessMark mark = MarkOf(process);
  std::string text = ReadTextFile(record);
  char line[64] = {};
  std::snprintf(line, sizeof line, "script %10lu %20llu", static_cast<unsigned long>(mark.id),
                static_cast<unsigned long long>(mark.started));
  const size_t at = text.find("\r\nscript ");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at + 2, std::strlen(line), line);
  WriteTextFile(record, text);
}

// The mark of a process that runs and is no save's script.
ProcessMark ServicesMark() {
  const HandleHolder snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, L"services.exe") != 0) continue;
    const HandleHolder process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    return MarkOf(process.Get());
  }
  return {};
}

// A command interpreter that waits on its input for as long as the object lives.
class WaitingInterpreter {
 public:
  WaitingInterpreter() {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inheritable, 0)) return;
    input_.Reset(write);
    SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
    const HandleHolder childEnd(read);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read;
    PROCESS_INFORMATION process = {};
    char line[] = "cmd.exe /q";
    if (!StartRetried([&] {
          return CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                                &process);
        }))
      return;
    CloseHandle(process.hThread);
    process_.Reset(process.hProcess);
  }
  ~WaitingInterpreter() {
    input_.Close();
    if (process_.Valid()) WaitForSingleObject(process_.Get(), 10000);
  }
  WaitingInterpreter(const WaitingInterpreter&) = delete;
  WaitingInterpreter& operator=(const WaitingInterpreter&) = delete;
  HANDLE Get() const { return process_.Get(); }

 private:
  HandleHolder input_, process_;
};

class SaveTest : public WorkflowTest {
 protected:
  std::string Package() const { return paths.packagesFolder + "\\New Package 1"; }
  std::string Slot() const { return PackageSlot(Package()); }
  std::string Record() const { return Slot() + ".txt"; }
  // Where the slot's n-th thing kept aside goes.
  std::string Kept(int n = 1) const { return KeptPath(Slot(), n); }
  // Its name alone, as a box shows it on a line of its own.
  std::string KeptName(int n = 1) const { return Kept(n).substr(paths.tempFolder.size() + 1); }
  std::vector<std::string> KeptLeft() const { return NamesIn(paths.tempFolder, "PackKept-"); }
  // A backup of the package in its slot holding the configuration, and its record as the tool
  // writes it, unconfirmed, naming the package (or the name given).
  void PlantSave(const std::string& config, const std::string& name = "New Package 1", ProcessMark script = {}) {
    ASSERT_TRUE(CreatePath(Slot() + "\\kit\\"));
    WriteTextFile(Slot() + "\\Idagent.cfg", config);
    SaveRecord record;
    record.package = name;
    record.oldConfig = CfgFile::Fingerprint(Slot() + "\\Idagent.cfg");
    record.newConfig = std::string(16, 'a');
    record.script = script;
    WriteTextFile(Record(), RecordText(record));
  }
  // The next start, as the main window's would be.
  void Start() { PackageBackup::RecoverLeftovers(); }
};

const char kUndone[] = "Saves cut short before they were confirmed; the old package is back in:\n";

// A save ended at any step loses nothing: until it was confirmed the next start puts the old
// package back and keeps what the save left aside (also an empty or cut-off configuration, as a
// copy on a full disk leaves it); once confirmed the new package stays and the backup goes. Only
// an undone save is told in a box, and only once.
TEST_F(SaveTest, SaveCutShortAtEachStepLosesNothing) {
  const struct {
    const char* step;
    bool newStays;
    const char* aside;  // the configuration of what the save left, kept in Temp; null: nothing was there
  } cases[] = {{"record written", false, nullptr},
               {"package moved aside", false, nullptr},
               {"script", false, "CS[2] CR[2] RA[10.9.9.9] RP[139] LD[1] "},
               {"script empties the configuration", false, ""},
               {"script cuts the configuration to CS[2] CR[2] RA[10.9.9 ", false, "CS[2] CR[2] RA[10.9.9 \r\n"},
               // Cut between two options: what is there parses, but the package is not whole.
               {"script cuts the configuration to CS[2] CR[2] ", false, "CS[2] CR[2] \r\n"},
               {"script cuts the configuration to CS[2] CR[2] RA[10.9.9.9] RP[139] ", false,
                "CS[2] CR[2] RA[10.9.9.9] RP[139] \r\n"},
               {"package checked", false, "CS[2] CR[2] RA[10.9.9.9] RP[139] LD[1] "},
               {"save confirmed", true, nullptr},
               {"backup removal begun", true, nullptr},
               {"backup removed", true, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    DataRootEnvironment::Empty();
    const std::string package = MakePackage("10.0.0.1");
    const std::string before = TreeText(package);
    ASSERT_TRUE(RunCutShortSave(c.step));
    const bool undone = !c.newStays && std::string(c.step) != "record written";
    if (undone) platform.ExpectBox(IDOK, kUndone + package);

    Start();

    EXPECT_EQ(ConfigIn(package), c.newStays ? kCut : kOld);
    if (!c.newStays) {
      DeleteFileA((package + "\\Test-Edit-Package.cmd").c_str());  // the cut operation's replay file
      EXPECT_EQ(TreeText(package), before);
    }
    EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
    if (c.aside) {
      EXPECT_TRUE(PathExists(Kept() + "\\Idagent.cfg"));
      EXPECT_EQ(ConfigIn(Kept()), c.aside);
      ExpectInOrder(log.Text(), {"Putting back the old package " + package,
                                 "Moved the unconfirmed package folder " + package + " aside to " + Kept(),
                                 "Restored the old package " + package});
    } else {
      EXPECT_TRUE(KeptLeft().empty());
    }
    // The backup, or what is left of it, goes; once gone it is not mentioned.
    EXPECT_EQ(log.Contains("Removed the old package's backup"), c.newStays && std::string(c.step) != "backup removed")
        << log.Text();
    // Nothing is left for the next start to do or to say.
    const std::string settled = TreeText(package);
    const size_t boxes = platform.Boxes().size();
    log.Clear();
    Start();
    EXPECT_EQ(TreeText(package), settled);
    EXPECT_EQ(platform.Boxes().size(), boxes);
    EXPECT_EQ(log.Text(), "");
  }
}

// A save cut short leaves the old package only in its backup; the next operation puts it back
// before anything else, so the package chooser already lists the whole old package.
TEST_F(SaveTest, SaveCutShortByACrashIsPutBackByTheNextOperation) {
  const std::string package = MakePackage("10.0.0.1");
  const std::string view = ReadTextFile(package + "\\Packages-View.html");
  ASSERT_TRUE(RunCutShortSave("script"));
  EXPECT_EQ(ConfigIn(package), kCut);
  EXPECT_EQ(ConfigIn(Slot()), kOld);
  std::vector<std::string> listed;
  driver.When(IDD_PACKAGE_SAVE_OPEN, [&listed](DialogActions& ui) {
    listed = ui.ListItems(IDC_PACKAGE_LIST);
    ui.PressCancel();
  });
  platform.ExpectBox(IDOK, kUndone + package + " (what the save left is kept in ");

  EditPackageWorkflow next(nullptr);
  EXPECT_FALSE(next.Execute());

  EXPECT_EQ(listed, (std::vector<std::string>{"New Package 1"}));
  EXPECT_EQ(ConfigIn(package), kOld);
  EXPECT_EQ(ReadTextFile(package + "\\Packages-View.html"), view);
  EXPECT_EQ(ConfigIn(Kept()), kCut);
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
  ExpectInOrder(log.Text(), {"Starting edit package operation",
                             "Putting back the old package " + package + " left in " + Slot() + " by an earlier save",
                             "Moved the unconfirmed package folder " + package + " aside to " + Kept(),
                             "Restored the old package " + package});
}

// A backup that a failed save could not put back is the only copy of the old package: it stays
// in its slot with its record, and the next save of the package first puts it back (what the
// failed save left goes aside into Temp, never deleted). The failing script leaves a plain file
// where the package was, so the move back fails.
TEST_F(SaveTest, BackupThatCouldNotBePutBackIsPutBackBeforeTheNextSave) {
  const std::string package = MakePackage("10.0.0.1");
  ToolRegistry registry;
  registry.SetNumber("NoKitsmithCleanup", 1);  // the assembly folder stays from save to save
  PickNewPackage1();
  std::vector<bool> saved;
  std::string leftInSlot, leftAside;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    const std::string script = paths.tempFolder + "\\PackAsm-" + workflow.OperationId() + "\\Save-Package.cmd";
    const std::string realScript = ReadTextFile(script);
    WriteTextFile(script, "@echo off\r\necho partial>\"%~3\"\r\necho Save-Package=001\r\nexit /b 1\r\n");
    working.Find("RA")->SetFromText(L"10.9.9.9", AuthCfg::kEditor);
    saved.push_back(workflow.SavePackage(-1, false));
    leftInSlot = ConfigIn(Slot());
    platform.ExpectBox(IDOK, kUndone + package + " (what the save left is kept in ");
    saved.push_back(workflow.SavePackage(-1, false));
    leftAside = ReadTextFile(Kept());
    DeleteFileA(package.c_str());
    WriteTextFile(script, realScript);
    platform.ExpectBox(IDOK, kUndone + package);
    saved.push_back(workflow.SavePackage(-1, false));
    saved.push_back(workflow.SavePackage(-1, false));  // the new package goes aside and is removed
    return IDOK;
  };
  EditPackageWorkflow workflow(nullptr);
  EXPECT_TRUE(workflow.Execute());

  EXPECT_EQ(saved, (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(leftInSlot, kOld);
  EXPECT_EQ(leftAside, "partial\r\n");
  EXPECT_EQ(ConfigIn(package), kCut);
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
  const std::string failed = "ERROR: Could not restore the old package " + package + "; it is left in " + Slot() + ": ";
  const std::string putBack = "Putting back the old package " + package + " left in " + Slot() + " by an earlier save";
  const std::string movedAside = "Moved the old package " + package + " aside to " + Slot() + "\r\n";
  const std::string removed = "Removed the old package's backup " + Slot() + "\r\n";
  ExpectInOrder(log.Text(), {movedAside, "Save-Package=001", failed, putBack,
                             "Moved the unconfirmed package folder " + package + " aside to " + Kept() + "\r\n",
                             "Restored the old package " + package, movedAside, "Save-Package=001", failed, putBack,
                             "Restored the old package " + package, movedAside, "Save-Package=000", removed,
                             movedAside, "Save-Package=000", removed});
}

// A save whose script outlived its tool still writes its package: while that script runs the
// next start leaves it alone, an edit of the package is refused before its script runs, and so
// is any save onto it, each naming the script's process and the record. Once it has ended, the
// next save first puts the old package back and is then confirmed; later starts keep it.
TEST_F(SaveTest, ASaveWhoseScriptStillRunsHoldsItsPackageUp) {
  const std::string package = MakePackage("10.0.0.1");
  ASSERT_NE(RunCutShortChild("script waits at the end"), STILL_ACTIVE);
  ASSERT_FALSE(ScriptsEnded(paths.tempFolder, 0));
  const std::string running = "An earlier save of the package " + package + " still runs: its script (process ";
  const std::string wayOut = ") has not ended. Wait for it to end, or, if no save of the package runs, remove " +
                             Record() + "; then edit or save the package again.";

  Start();
  EXPECT_TRUE(log.Contains("WARNING: " + running)) << log.Text();
  EXPECT_TRUE(log.Contains("; it is left for now.")) << log.Text();
  EXPECT_EQ(ConfigIn(Slot()), kOld);
  ExpectEditRefused("still runs: its script (process ");
  EXPECT_TRUE(log.Contains("ERROR: " + running)) << log.Text();
  EXPECT_TRUE(log.Contains(wayOut)) << log.Text();

  // Another operation saves onto the package, before and after the script ends.
  driver.When(IDD_PICK_PROTOTYPE_VERSION, [](DialogActions& ui) { ui.PressOK(); });
  std::vector<bool> saved;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    workflow.SetPackagePath(package);
    working.Find("RA")->SetFromText(L"10.7.7.7", AuthCfg::kEditor);
    platform.ExpectBox(IDOK, "still runs: its script (process ");
    saved.push_back(workflow.SavePackage(-1, false));
    WriteTextFile(paths.tempFolder + "\\go-on", "");
    saved.push_back(ScriptsEnded(paths.tempFolder));
    platform.ExpectBox(IDOK, kUndone + package);
    saved.push_back(workflow.SavePackage(-1, false));
    return IDCANCEL;
  };
  log.Clear();
  NewPackageWorkflow other(nullptr);
  EXPECT_TRUE(other.Execute());

  EXPECT_EQ(saved, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(Count("Save-Package"), 1);
  const std::string confirmed = "CS[2] CR[1] RA[10.7.7.7] RP[139] LD[1] ";
  EXPECT_EQ(ConfigIn(package), confirmed);
  EXPECT_EQ(ConfigIn(Kept()), kCut);  // the script wrote its package to its end
  ExpectInOrder(log.Text(), {running, "Putting back the old package " + package, "Restored the old package " + package,
                             "Moved the old package " + package + " aside", "Save-Package=000",
                             "Removed the old package's backup"});
  log.Clear();
  Start();
  EXPECT_EQ(ConfigIn(package), confirmed);
  EXPECT_EQ(log.Text(), "");
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
}

// The first save of a new package has its slot too: while its script outlives the tool, the
// package it writes is not edited, also in a Temp others may write to; once that script has
// ended, nothing holds the package up.
TEST_F(SaveTest, ANewPackagesSaveWhoseScriptStillRunsHoldsItUp) {
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "open Temp" : "private Temp");
    DataRootEnvironment::Empty();
    if (open) {
      ASSERT_TRUE(CreatePath(paths.tempFolder + "\\"));
      ASSERT_TRUE(SetHostMode(paths.tempFolder, "0777"));
    }
    ASSERT_NE(RunCutShortChild("new package: script waits at the end"), STILL_ACTIVE);
    ASSERT_FALSE(ScriptsEnded(paths.tempFolder, 0));
    ExpectEditRefused("still runs: its script (process ");

    WriteTextFile(paths.tempFolder + "\\go-on", "");
    ASSERT_TRUE(ScriptsEnded(paths.tempFolder));
    EXPECT_TRUE(EditAndSave(L"10.8.8.8"));
    EXPECT_EQ(ConfigIn(Package()), "CS[2] CR[2] RA[10.8.8.8] RP[139] LD[1] ");
    // Its record kept no old package: it goes without a box.
    EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
    EXPECT_TRUE(KeptLeft().empty());
  }
}

// What a save cut short left in a Temp others may write to is never acted on, whoever holds its
// record: a later save is refused, naming the record, while another program holds it, and once
// it is let go first keeps the backup aside under a name of its own and removes the record.
// However that record is made private again and Temp closed, no start undoes the later save,
// even one that wrote the very configuration the earlier one wrote; the kept backup is named
// only once.
TEST_F(SaveTest, WhatOthersMayHaveWrittenNeverUndoesALaterSave) {
  const std::string package = MakePackage("10.0.0.1");
  ASSERT_TRUE(SetHostMode(paths.tempFolder, "0777"));
  ASSERT_TRUE(RunCutShortSave("package checked"));
  ASSERT_TRUE(SetHostMode(Record(), "0666"));
  HandleHolder holder(CreateFileA(Record().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.Valid());

  ExpectEditRefused("is held open by another program");
  EXPECT_TRUE(log.Contains("ERROR: An earlier save of the package " + package + " may still run: its record " +
                           Record() + " is held open by another program. Wait for that save to end, or close what "
                           "holds it open; then edit or save the package again."))
      << log.Text();

  holder.Close();
  platform.ExpectBox(IDOK, KeptName() + " (other accounts may have written it or its record)");
  EXPECT_TRUE(EditAndSave(L"10.9.9.9", 2));  // the same configuration again
  EXPECT_EQ(ConfigIn(package), kCut);
  EXPECT_EQ(ConfigIn(Kept()), kOld);

  if (PathExists(Record())) {
    ASSERT_TRUE(SetHostMode(Record(), "0600"));
  }
  ASSERT_TRUE(SetHostMode(paths.tempFolder, "0700"));
  log.Clear();
  Start();
  Start();
  EXPECT_EQ(ConfigIn(package), kCut);
  EXPECT_EQ(ConfigIn(Kept()), kOld);
  EXPECT_EQ(log.Text(), "");
}

// A record another account rewrote (a confirmed save's, made to read "unconfirmed") is kept aside
// with its backup once Temp is closed, never put back over what that save confirmed.
TEST_F(SaveTest, ARecordOthersRewroteIsNeverPutBack) {
  const std::string package = MakePackage("10.0.0.1");
  ASSERT_TRUE(SetHostMode(paths.tempFolder, "0777"));
  ASSERT_TRUE(RunCutShortSave("save confirmed"));
  ASSERT_TRUE(SetHostMode(Record(), "0666"));
  std::string text = ReadTextFile(Record());
  text.replace(text.find("confirmed  "), 11, "unconfirmed");
  WriteTextFile(Record(), text);
  ASSERT_TRUE(SetHostMode(paths.tempFolder, "0700"));
  platform.ExpectBox(IDOK, KeptName() + " (other accounts may have written it or its record)");

  Start();

  EXPECT_EQ(ConfigIn(package), kCut);
  EXPECT_EQ(ConfigIn(Kept()), kOld);
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
}

// A later save cut short wherever, after a save left in an open Temp and writing the very
// configuration it wrote, never brings back the earlier save's old package: that one was kept
// aside when the later save began.
TEST_F(SaveTest, ALaterSaveCutShortNeverBringsBackAnEarlierOne) {
  for (const char* step : {"record written", "package checked", "save confirmed"}) {
    SCOPED_TRACE(step);
    DataRootEnvironment::Empty();
    const std::string package = MakePackage("10.0.0.1");
    ASSERT_TRUE(SetHostMode(paths.tempFolder, "0777"));
    ASSERT_TRUE(RunCutShortSave("package checked"));
    ASSERT_TRUE(RunCutShortSave(step, 2));  // the same configuration again
    ASSERT_TRUE(SetHostMode(paths.tempFolder, "0700"));
    if (std::string(step) == "package checked") platform.ExpectBox(IDOK, kUndone + package);

    Start();

    EXPECT_EQ(ConfigIn(package), kCut);
    EXPECT_EQ(ConfigIn(Kept()), kOld);
    EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
  }
}

// While what a save cut short left cannot be settled, the package is not edited: the refusal
// says what holds it up and what to do, and once that is done the next edit first puts the old
// package back and goes on.
TEST_F(SaveTest, ARefusedEditNamesItsWayOutAndGoesOnOnceItIsTaken) {
  const std::string package = MakePackage("10.0.0.1");
  char previous[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, previous);
  HandleHolder holder;
  const std::string earlier = "An earlier save of the package " + package;
  const struct {
    const char* what;
    std::function<void()> block, unblock;
    // What the refusal says, with its way out: named after the package's slot, which a data root
    // made anew names anew.
    std::function<std::string()> refusal;
    std::string startBox;  // what the start's box says first, if anything
  } cases[] = {
      {"a console works in the package folder", [&] { SetCurrentDirectoryA(package.c_str()); },
       [&] { SetCurrentDirectoryA(previous); },
       [&] {
         return earlier + " was cut short, and its old package in " + Slot() + " could not be put back: " + package +
                " could not be moved to " + Kept() + " (";
       },
       earlier + " was cut short"},
      {"a program holds the record", [&] {
         holder.Reset(CreateFileA(Record().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
       },
       [&] { holder.Close(); },
       [&] {
         return earlier + " may still run: its record " + Record() +
                " is held open by another program. Wait for that save to end, or close what holds it open";
       },
       ""},
      {"a program holds the configuration", [&] {
         holder.Reset(
             CreateFileA((package + "\\Idagent.cfg").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
       },
       [&] { holder.Close(); },
       [&] {
         return earlier + " was cut short, and whether its old package in " + Slot() +
                " goes back cannot be told: " + package + "\\Idagent.cfg cannot be read (";
       },
       ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cut short once the package was whole (so the package chooser lists it), before it was
    // confirmed.
    ASSERT_TRUE(RunCutShortSave("package checked"));
    c.block();
    if (!c.startBox.empty()) platform.ExpectBox(IDOK, c.startBox);
    log.Clear();
    ExpectEditRefused(earlier);
    EXPECT_TRUE(log.Contains("ERROR: " + c.refusal())) << log.Text();
    EXPECT_NE(platform.Boxes().back().text.find("; then edit or save the package again."), std::string::npos);
    EXPECT_EQ(ConfigIn(Slot()), kOld);
    EXPECT_TRUE(PathExists(Record()));

    c.unblock();
    platform.ExpectBox(IDOK, kUndone + package);
    PickNewPackage1();
    std::string servers;
    g_editorAction = [&servers](MaintWorkflow_base&, CfgSet& working) {
      servers = Option(working, "RA");
      return IDCANCEL;
    };
    EditPackageWorkflow edit(nullptr);
    edit.Execute();
    EXPECT_EQ(servers, "10.0.0.1");
    EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
    DataRootEnvironment::Empty();
    MakePackage("10.0.0.1");
  }
}

// A script that has ended holds nothing up, also when its exit code is the one that reads as
// "still active".
TEST_F(SaveTest, AScriptThatEndedWithTheStillActiveCodeHasEnded) {
  const std::string package = MakePackage("10.0.0.1");
  ASSERT_TRUE(RunCutShortSave("package checked"));
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  char line[] = "cmd.exe /c exit 259";
  ASSERT_TRUE(StartRetried([&] {
    return CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &process);
  }));
  const HandleHolder thread(process.hThread), ended(process.hProcess);
  ASSERT_EQ(WaitForSingleObject(ended.Get(), 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(ended.Get(), &code) && code == STILL_ACTIVE);
  RecordScript(Record(), ended.Get());
  platform.ExpectBox(IDOK, kUndone + package);

  Start();

  EXPECT_EQ(ConfigIn(package), kOld);
}

// What the tool did not write itself is never acted on: a record at a package's slot that names
// the package with a trailing dot, or that an older tool wrote, or whose script is some other
// running program (another program, or an interpreter that is not the one that started then),
// puts nothing back and holds no edit up; its backup is kept aside and named.
// Records and backups under names no slot has (an older tool's) are left as they are.
TEST_F(SaveTest, RecordsTheToolDidNotWriteAreNeverActedOn) {
  const std::string planted = "CS[2] CR[9] RA[10.6.6.6] ";
  const ProcessMark services = ServicesMark();
  ASSERT_NE(services.id, 0u);
  const WaitingInterpreter interpreter;
  ASSERT_TRUE(interpreter.Get());
  const std::string older = paths.tempFolder + "\\PackBak-0c0ffee1-0000-0000-0000-000000000000";
  const struct {
    const char* what;
    std::function<void()> plant;
    const char* why;  // what the box says of the kept backup; null: nothing is kept
  } cases[] = {
      {"a trailing dot", [&] { PlantSave(planted, "New Package 1."); }, "its record does not name a package of its own"},
      {"a path in place of a name", [&] { PlantSave(planted, Package()); },
       "its record does not name a package of its own"},
      {"an older tool's record",
       [&] {
         PlantSave(planted);
         WriteTextFile(Record(), Package() + "\r\nunconfirmed\r\n");
       },
       "its record does not name a package of its own"},
      {"a system process as its script, in an open Temp",
       [&] {
         PlantSave(planted, "New Package 1", services);
         ASSERT_TRUE(SetHostMode(Record(), "0666"));
       },
       "other accounts may have written it or its record"},
      {"a running interpreter that started at another time as its script",
       [&] {
         ProcessMark other = MarkOf(interpreter.Get());
         ++other.started;
         PlantSave(planted, "New Package 1", other);
       },
       "its package holds another configuration than that save wrote"},
      {"no record (removed to give up a put back)",
       [&] {
         PlantSave(planted);
         DeleteFileA(Record().c_str());
       },
       "its record is gone"},
      {"older names",
       [&] {
         ASSERT_TRUE(CreatePath(older + "\\"));
         WriteTextFile(older + "\\Idagent.cfg", planted);
         WriteTextFile(older + ".txt", Package() + "\r\nunconfirmed\r\n");
         for (const char* part : {"\\PackBak-a.part\\", "\\PackUnconfirmed-b.part\\"})
           ASSERT_TRUE(CreatePath(paths.tempFolder + part));
       },
       nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataRootEnvironment::Empty();
    const std::string package = MakePackage("10.0.0.1");
    c.plant();
    if (c.why) platform.ExpectBox(IDOK, KeptName() + " (" + c.why + ")");
    PickNewPackage1();
    bool opened = false;
    g_editorAction = [&opened](MaintWorkflow_base&, CfgSet&) {
      opened = true;
      return IDCANCEL;
    };
    EditPackageWorkflow edit(nullptr);

    edit.Execute();

    EXPECT_TRUE(opened);
    EXPECT_EQ(ConfigIn(package), kOld);
    EXPECT_FALSE(log.Contains("still runs")) << log.Text();
    if (c.why) {
      EXPECT_EQ(ConfigIn(Kept()), planted);
      EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
    } else {
      EXPECT_EQ(ConfigIn(older), planted);
      std::vector<std::string> left = NamesIn(paths.tempFolder, "Pack");
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left, (std::vector<std::string>{
          "PackBak-0c0ffee1-0000-0000-0000-000000000000", "PackBak-0c0ffee1-0000-0000-0000-000000000000.txt",
          "PackBak-a.part", "PackUnconfirmed-b.part"}));
    }
  }
}

// A record of another package's save, held open by another program that lets nobody else read
// it, holds up no save of this one; a start leaves it for later without a box.
TEST_F(SaveTest, AnotherPackagesRecordHoldsNothingUp) {
  const std::string package = MakePackage("10.0.0.1");
  const std::string other = PackageSlot(paths.packagesFolder + "\\New Package 2");
  SaveRecord record;
  record.package = "New Package 2";
  record.confirmed = true;
  record.newConfig = std::string(16, 'a');
  WriteTextFile(other + ".txt", RecordText(record));
  HandleHolder holder(CreateFileA((other + ".txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.Valid());

  EXPECT_TRUE(EditAndSave(L"10.8.8.8"));

  EXPECT_EQ(ConfigIn(package), "CS[2] CR[2] RA[10.8.8.8] RP[139] LD[1] ");
  holder.Close();
  EXPECT_EQ(ReadTextFile(other + ".txt"), RecordText(record));
  EXPECT_TRUE(log.Contains("WARNING: An earlier save may still run: its record " + other +
                           ".txt is held open by another program. Wait for that save to end, or close what holds it "
                           "open; it is left for now."))
      << log.Text();
  EXPECT_TRUE(platform.Boxes().empty());
}

// A save that fails after an earlier one was cut short leaves the old package the earlier one
// put back, and claims no save.
TEST_F(SaveTest, AFailedLaterSaveLeavesWhatWasPutBack) {
  const std::string package = MakePackage("10.0.0.1");
  ASSERT_TRUE(RunCutShortSave("package checked"));
  platform.ExpectBox(IDOK, kUndone + package);
  PickNewPackage1();
  bool saved = true;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    WriteTextFile(paths.tempFolder + "\\PackAsm-" + workflow.OperationId() + "\\Save-Package.cmd",
                  "@echo off\r\nmkdir \"%~3\"\r\necho partial>\"%~3\\Idagent.cfg\"\r\nexit /b 1\r\n");
    working.Find("RA")->SetFromText(L"10.8.8.8", AuthCfg::kEditor);
    saved = workflow.SavePackage(-1, false);
    return IDCANCEL;
  };
  EditPackageWorkflow edit(nullptr);

  EXPECT_FALSE(edit.Execute());

  EXPECT_FALSE(saved);
  EXPECT_EQ(ConfigIn(package), kOld);
  EXPECT_EQ(ConfigIn(Kept()), kCut);
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
  ASSERT_EQ(platform.Boxes().size(), 1u);
  EXPECT_EQ(platform.Boxes()[0].text.find("saved again"), std::string::npos);
}

// A short (8.3) name of the package's folder is the same package: its save is held up by the
// same slot, and writes the package under its long name.
TEST_F(SaveTest, AShortSpellingOfThePackageIsTheSamePackage) {
  const std::string package = MakePackage("10.0.0.1");
  char shortPath[MAX_PATH] = {};
  ASSERT_TRUE(GetShortPathNameA(package.c_str(), shortPath, MAX_PATH));
  // The name as the Save Package dialog takes it.
  const std::string spelled = paths.packagesFolder + std::strrchr(shortPath, '\\');
  if (spelled == package) GTEST_SKIP() << "the file system gives no short names";
  ASSERT_NE(RunCutShortChild("script waits at the end"), STILL_ACTIVE);
  EXPECT_EQ(PackageSlot(spelled), Slot());
  EXPECT_NE(PackageBackup::SettleEarlierSavesOf(spelled).find("still runs"), std::string::npos);
  WriteTextFile(paths.tempFolder + "\\go-on", "");
  ASSERT_TRUE(ScriptsEnded(paths.tempFolder));

  driver.When(IDD_PICK_PROTOTYPE_VERSION, [](DialogActions& ui) { ui.PressOK(); });
  bool saved = false;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    workflow.SetPackagePath(spelled);
    working.Find("RA")->SetFromText(L"10.7.7.7", AuthCfg::kEditor);
    saved = workflow.SavePackage(-1, false);
    return IDCANCEL;
  };
  platform.ExpectBox(IDOK, kUndone + package);
  NewPackageWorkflow other(nullptr);
  other.Execute();

  EXPECT_TRUE(saved);
  EXPECT_EQ(ConfigIn(package), "CS[2] CR[1] RA[10.7.7.7] RP[139] LD[1] ");
  EXPECT_EQ(NamesIn(paths.packagesFolder, "N"), (std::vector<std::string>{"New Package 1"}));
}

// One data root reached under two spellings (here a drive letter mapped to its parent, as a share
// is reached through a mapped drive on one machine and through its server on another) keeps one
// slot per package: while a save under one spelling runs, an edit under the other is refused,
// and what that save left when cut short is put back under the other.
TEST_F(SaveTest, TwoSpellingsOfTheDataRootShareOneSlot) {
  const std::string package = MakePackage("10.0.0.1");
  const size_t slash = paths.dataRoot.rfind('\\');
  const MappedDrive drive('Y', HostPath(paths.dataRoot.substr(0, slash)));
  ASSERT_TRUE(drive.Mapped());
  const std::string otherRoot = drive.Root() + paths.dataRoot.substr(slash + 1);
  ASSERT_EQ(ConfigIn(otherRoot + "\\Packages\\New Package 1"), kOld);
  EXPECT_EQ(PackageSlot(otherRoot + "\\Packages\\New Package 1"), Slot());

  ASSERT_NE(RunCutShortChild("script waits at the end", -1, otherRoot), STILL_ACTIVE);
  ASSERT_FALSE(ScriptsEnded(paths.tempFolder, 0));
  ExpectEditRefused("still runs: its script (process ");

  WriteTextFile(paths.tempFolder + "\\go-on", "");
  ASSERT_TRUE(ScriptsEnded(paths.tempFolder));
  platform.ExpectBox(IDOK, kUndone + package + " (what the save left is kept in ");
  Start();

  EXPECT_EQ(ConfigIn(package), kOld);
  EXPECT_EQ(ConfigIn(Kept()), kCut);
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
}

// A save cut short, and then its Packages folder made anew (copied, removed, the copy moved back,
// as a restore from a backup does): its record still names the package, whose slot is another
// now. Nothing is put back; the whole old package is kept aside, and the log and the box name the
// package as maybe cut short and ask for a comparison, once.
TEST_F(SaveTest, ASaveCutShortBeforePackagesWasMadeAnewNamesItsPackage) {
  const std::string package = MakePackage("10.0.0.1");
  const std::string before = TreeText(package);
  const std::string slot = Slot();
  ASSERT_TRUE(RunCutShortSave("script cuts the configuration to CS[2] CR[2] "));
  const std::string packages = HostPath(paths.packagesFolder);
  ScratchDir host;
  ASSERT_TRUE(RunHostScript(host, "cp -a '" + packages + "' '" + packages + ".copy' && rm -rf '" + packages +
                                      "' && mv '" + packages + ".copy' '" + packages + "'"));
  ASSERT_NE(Slot(), slot);
  const std::string kept = KeptPath(slot);
  const std::string what = package +
                           " may have been left cut short by an earlier save: its Packages folder was made anew, or "
                           "the data root moved, since that save began, so what it set aside of the old package is "
                           "not put back. It is kept in";
  platform.ExpectBox(IDOK);

  Start();

  ASSERT_EQ(platform.Boxes().size(), 1u);
  EXPECT_EQ(platform.Boxes()[0].text,
            FitForMessageBox(what + ":\n" + kept + "\nCompare the package with the kept copy before removing either."));
  EXPECT_TRUE(log.Contains("WARNING: " + what + " " + kept + "; compare the package with it before removing either"))
      << log.Text();
  EXPECT_EQ(ConfigIn(package), "CS[2] CR[2] \r\n");
  DeleteFileA((kept + "\\Test-Edit-Package.cmd").c_str());  // the cut operation's replay file
  EXPECT_EQ(TreeText(kept), before);
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
  log.Clear();
  Start();
  EXPECT_EQ(platform.Boxes().size(), 1u);
  EXPECT_EQ(log.Text(), "");
}

// A backup that is not the old package its record names (its configuration changed since, say)
// is kept aside, never put back, and named once.
TEST_F(SaveTest, ABackupThatIsNotTheOneItsRecordNamesIsKept) {
  const std::string package = MakePackage("10.0.0.1");
  ASSERT_TRUE(RunCutShortSave("package checked"));
  WriteTextFile(Slot() + "\\Idagent.cfg", "CS[2] CR[7] RA[10.6.6.6] ");
  platform.ExpectBox(IDOK, KeptName() + " (it is not the old package its record names)");

  Start();
  Start();

  EXPECT_EQ(ConfigIn(package), kCut);
  EXPECT_EQ(ConfigIn(Kept()), "CS[2] CR[7] RA[10.6.6.6] ");
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
  EXPECT_TRUE(log.Contains("WARNING: An old package left by an earlier save is kept in " + Kept() +
                           " (it is not the old package its record names); it may be removed once it is not needed"))
      << log.Text();
}

// A backup whose package holds a configuration of its own (edited by hand since the save was
// cut short) is kept aside, never put back over it.
TEST_F(SaveTest, ABackupIsNeverPutBackOverAnotherConfiguration) {
  const std::string package = MakePackage("10.0.0.1");
  ASSERT_TRUE(RunCutShortSave("package checked"));
  WriteTextFile(package + "\\Idagent.cfg", "CS[2] CR[5] RA[10.0.0.5] ");
  platform.ExpectBox(IDOK, KeptName() + " (its package holds another configuration than that save wrote)");

  Start();

  EXPECT_EQ(ConfigIn(package), "CS[2] CR[5] RA[10.0.0.5] ");
  EXPECT_EQ(ConfigIn(Kept()), kOld);
}

// Half copies belong to their slot: with a record the tool wrote, in a private Temp, they are
// removed; where others may have written them they are kept aside and named.
TEST_F(SaveTest, HalfCopiesGoOnlyWhereTheToolWroteThem) {
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "open Temp" : "private Temp");
    DataRootEnvironment::Empty();
    MakePackage("10.0.0.1");
    PlantSave(kOld);
    ASSERT_TRUE(MoveFileA(Slot().c_str(), (Slot() + ".part").c_str()));
    if (open) {
      ASSERT_TRUE(SetHostMode(paths.tempFolder, "0777"));
      platform.ExpectBox(IDOK, KeptName() + " (other accounts may have written it or its record)");
    }

    Start();

    EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
    EXPECT_EQ(PathExists(Kept()), open);
    EXPECT_EQ(ConfigIn(Package()), kOld);
  }
}

// What comes into a package's slot while it is saved, where nothing should, never becomes the
// package: the save begins only with its slot as it was settled, and a failed save puts back
// only the backup it made, and that only where no other account may have written it. A whole
// package a failed save may not have written is kept aside, never removed.
TEST_F(SaveTest, WhatComesIntoTheSlotMeanwhileNeverBecomesThePackage) {
  const std::string planted = "CS[2] CR[9] RA[10.6.6.6] ";
  const auto plant = [&] {
    ASSERT_TRUE(CreatePath(Slot() + "\\"));
    WriteTextFile(Slot() + "\\Idagent.cfg", planted);
  };
  const std::string written(16, 'a');  // the fingerprint of what the save would write

  // Between the settling and the first step of the save.
  const std::string package = MakePackage("10.0.0.1");
  EXPECT_EQ(PackageBackup::SettleEarlierSavesOf(package), "");
  plant();
  {
    PackageBackup save(LongPackagePath(package), written);
    EXPECT_FALSE(save.Begin());
  }
  EXPECT_EQ(ConfigIn(package), kOld);
  EXPECT_EQ(ConfigIn(Slot()), planted);
  EXPECT_TRUE(log.Contains(Slot() + " came into its slot meanwhile. Edit or save the package again.")) << log.Text();
  EXPECT_FALSE(PathExists(Record()));

  // While a new package's first save runs.
  DataRootEnvironment::Empty();
  ASSERT_TRUE(CreatePath(paths.tempFolder + "\\"));
  ASSERT_TRUE(CreatePath(paths.packagesFolder + "\\"));
  {
    PackageBackup save(LongPackagePath(Package()), written);
    ASSERT_TRUE(save.Begin());
    plant();
    save.Undo();
  }
  EXPECT_FALSE(PathExists(Package()));
  EXPECT_EQ(ConfigIn(Slot()), planted);

  // While the script runs in a Temp that is opened meanwhile: the old package stays in the slot,
  // and the next start keeps it aside.
  DataRootEnvironment::Empty();
  MakePackage("10.0.0.1");
  {
    PackageBackup save(LongPackagePath(Package()), written);
    ASSERT_TRUE(save.Begin());
    ASSERT_TRUE(SetHostMode(paths.tempFolder, "0777"));
    save.Undo();
  }
  EXPECT_EQ(ConfigIn(Slot()), kOld);
  EXPECT_TRUE(log.Contains("ERROR: The old package " + Package() + " is left in " + Slot() +
                           ": other accounts may have written it"))
      << log.Text();
  platform.ExpectBox(IDOK, KeptName() + " (other accounts may have written it or its record)");
  Start();
  EXPECT_EQ(ConfigIn(Kept()), kOld);

  // While the script runs, a whole package with another configuration comes to stand at the
  // package path (saved by a tool that did not share the slot, or copied there by hand): the
  // failed save keeps it aside, named, and puts the old package back.
  DataRootEnvironment::Empty();
  MakePackage("10.0.0.1");
  const std::string another = "CS[2] CR[8] RA[10.5.5.5] ";
  {
    PackageBackup save(LongPackagePath(Package()), written);
    ASSERT_TRUE(save.Begin());
    ASSERT_TRUE(CreatePath(Package() + "\\"));
    for (const char* name : {"Packages-View.html", "package-version.cmd", "Edit-Package.cmd"})
      WriteTextFile(Package() + "\\" + name, "x");
    WriteTextFile(Package() + "\\Idagent.cfg", another);
    platform.ExpectBox(IDOK, " held a whole package with another configuration than the save wrote; it is kept in:");
    save.Undo();
  }
  EXPECT_TRUE(log.Contains("WARNING: " + Package() + " held a whole package with another configuration than the save "
                           "wrote; it is kept in " + Kept() + "\r\nRestored the old package " + Package()))
      << log.Text();
  EXPECT_EQ(ConfigIn(Package()), kOld);
  EXPECT_EQ(ConfigIn(Kept()), another);
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
  EXPECT_FALSE(log.Contains("Removed the partial package")) << log.Text();
}

// A link in a slot is never followed: a record that is a link goes itself, not the file it
// points at, and a backup that is a link is never copied from.
TEST_F(SaveTest, ALinkInASlotIsNeverFollowed) {
  MakePackage("10.0.0.1");
  ScratchDir outside;
  const std::string slot = HostPath(Slot());
  ASSERT_TRUE(RunHostScript(outside, "echo precious >" + outside.UnixPath() + "/precious.txt && mkdir " +
                                         outside.UnixPath() + "/private && echo mine >" + outside.UnixPath() +
                                         "/private/mine.txt && ln -s " + outside.UnixPath() + "/precious.txt '" +
                                         slot + ".txt' && ln -s " + outside.UnixPath() + "/private '" + slot + "'"));
  ASSERT_TRUE(PathExists(Record()));
  // Wine takes no host link to a folder away: that one stays, named with its way out.
  platform.ExpectBox(IDOK, "could not be wholly removed");

  Start();

  EXPECT_EQ(ReadTextFile(outside / "precious.txt"), "precious\n");
  EXPECT_EQ(ReadTextFile(outside / "private\\mine.txt"), "mine\n");
  EXPECT_TRUE(KeptLeft().empty());
  EXPECT_EQ(ConfigIn(Package()), kOld);
}

// Makes every save record read-only just before the save script runs, so that it cannot be
// removed once the save is confirmed.
class ReadOnlyRecordPlatform : public ScriptedPlatform {
 public:
  BOOL RunProcess(const char* program, const char* commandLine, const char* folder, const STARTUPINFOA& startup,
                  DWORD* exitCode, const ProcessStarted& started) override {
    const std::string& temp = DataPaths::Get().tempFolder;
    if (commandLine && strstr(commandLine, "Save-Package.cmd"))
      for (const std::string& name : BackupsLeft(temp))
        if (name.ends_with(".txt")) SetFileAttributesA((temp + "\\" + name).c_str(), FILE_ATTRIBUTE_READONLY);
    return ScriptedPlatform::RunProcess(program, commandLine, folder, startup, exitCode, started);
  }
};

// A confirmed save whose record cannot be removed says so and names the file; the next edit is
// refused with the way out until it can be removed, and then goes on.
TEST_F(SaveTest, ARecordAConfirmedSaveCannotRemoveIsNamedWithItsWayOut) {
  const std::string package = MakePackage("10.0.0.1");
  PickNewPackage1();
  g_editorAction = [](MaintWorkflow_base& workflow, CfgSet&) {
    const ReadOnlyRecordPlatform readOnly;
    return workflow.SavePackage(3, false) ? IDOK : IDCANCEL;
  };
  EditPackageWorkflow first(nullptr);
  EXPECT_TRUE(first.Execute());
  EXPECT_EQ(ConfigIn(package), "CS[2] CR[3] RA[10.0.0.1] RP[139] LD[1] ");
  EXPECT_TRUE(log.Contains("ERROR: Could not remove the backup record " + Record() + ": ")) << log.Text();
  EXPECT_TRUE(PathExists(Record()));

  ExpectEditRefused(" could not be wholly removed (");
  EXPECT_TRUE(log.Contains("Make " + Record() + " writable and close what holds it open, or remove it")) << log.Text();

  SetFileAttributesA(Record().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(EditAndSave(L"10.0.0.1", 4));
  EXPECT_EQ(ConfigIn(package), "CS[2] CR[4] RA[10.0.0.1] RP[139] LD[1] ");
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
}

// Read-only files in the old package (copied from a read-only medium or source control) hold
// nothing up: its backup goes once the save is confirmed, save after save. Where others may
// write Temp they stay as they are, and the next start keeps the backup aside.
TEST_F(SaveTest, APackageWithAReadOnlyFileIsSavedTwiceInARow) {
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "open Temp" : "private Temp");
    DataRootEnvironment::Empty();
    const std::string package = MakePackage("10.0.0.1");
    std::optional<OpenToEveryone> everyone;
    if (open) {
      ASSERT_TRUE(everyone.emplace(paths.tempFolder).Opened());
    }
    for (const int revision : {4, 5}) {
      SCOPED_TRACE(revision);
      SetFileAttributesA((package + "\\Install-Idagent.cmd").c_str(), FILE_ATTRIBUTE_READONLY);
      if (open && revision == 5) platform.ExpectBox(IDOK, "(other accounts may have written it or its record)");
      log.Clear();

      EXPECT_TRUE(EditAndSave(L"10.0.0.1", revision));

      EXPECT_EQ(ConfigIn(package), "CS[2] CR[" + std::to_string(revision) + "] RA[10.0.0.1] RP[139] LD[1] ");
      EXPECT_EQ(log.Contains("ERROR"), open) << log.Text();
      if (open) {
        EXPECT_TRUE(log.Contains("ERROR: Could not remove the old package's backup: " + Slot() +
                                 ".part could not be wholly removed; a later start keeps it aside"))
            << log.Text();
      } else {
        EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
      }
    }
    if (open) {
      EXPECT_TRUE(GetFileAttributesA((Kept() + "\\Install-Idagent.cmd").c_str()) & FILE_ATTRIBUTE_READONLY);
    }
  }
}

// A backup that cannot be removed (another program holds a file in it open) keeps its confirmed
// record and is named as it is; a later start, without a box, finishes the removal once that
// file is let go.
TEST_F(SaveTest, BackupThatCannotBeRemovedIsRemovedLater) {
  const std::string package = MakePackage("10.0.0.1");
  WriteTextFile(package + "\\locked.txt", "r");
  HandleHolder holder(CreateFileA((package + "\\locked.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.Valid());

  EXPECT_TRUE(EditAndSave(L"10.0.0.1", 4));

  EXPECT_EQ(ConfigIn(package), "CS[2] CR[4] RA[10.0.0.1] RP[139] LD[1] ");
  EXPECT_TRUE(log.Contains("ERROR: Could not remove the old package's backup: " + Slot() +
                           ".part could not be wholly removed; a later start removes it"))
      << log.Text();
  EXPECT_FALSE(log.Contains("Removed the old package's backup"));
  EXPECT_TRUE(PathExists(Record()));

  log.Clear();
  Start();  // still held: tried again, kept
  EXPECT_TRUE(log.Contains("WARNING: An earlier save of the package " + package + " left " + Slot() +
                           ", which could not be settled: " + Slot() + ".part could not be wholly removed"))
      << log.Text();
  EXPECT_TRUE(PathExists(Record()));

  holder.Close();
  log.Clear();
  Start();
  EXPECT_TRUE(log.Contains("Removed the old package's backup " + Slot() + " left by an earlier save")) << log.Text();
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
  EXPECT_TRUE(platform.Boxes().empty());
  EXPECT_EQ(ConfigIn(package), "CS[2] CR[4] RA[10.0.0.1] RP[139] LD[1] ");
}

// A package folder that is a directory link (a host link, which Wine shows as a reparse point)
// is copied aside, and then the link itself goes: neither the save nor the removal of the backup
// touch what it points at. Where the link cannot be taken away the save fails with the package
// as it was; where it goes, the new package is a folder of its own.
TEST_F(SaveTest, PackageThatIsALinkKeepsItsTargetWhole) {
  const std::string package = MakePackage("10.0.0.1");
  ScratchDir outside;
  ASSERT_TRUE(RunHostScript(outside, "mv '" + HostPath(package) + "' " + outside.UnixPath() + "/target && ln -s " +
                                         outside.UnixPath() + "/target '" + HostPath(package) + "'"));
  ASSERT_TRUE(GetFileAttributesA(package.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  const std::string target = outside / "target";
  PickNewPackage1();
  std::string before;
  bool saved = false;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet&) {
    before = TreeText(target);  // with the edit operation's replay file
    saved = workflow.SavePackage(6, false);
    return IDOK;
  };
  EditPackageWorkflow workflow(nullptr);
  EXPECT_TRUE(workflow.Execute());

  EXPECT_EQ(TreeText(target), before);
  EXPECT_NE(before.find("Idagent.cfg: CS[2] CR[1] RA[10.0.0.1]"), std::string::npos);
  if (saved) {
    EXPECT_EQ(ConfigIn(package), "CS[2] CR[6] RA[10.0.0.1] RP[139] LD[1] ");
    EXPECT_FALSE(GetFileAttributesA(package.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  } else {
    EXPECT_TRUE(GetFileAttributesA(package.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_TRUE(log.Contains("ERROR: Could not move the old package " + package + " aside to " + Slot() + ": " +
                             package + " could not be wholly removed"))
        << log.Text();
  }
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
  Start();
  EXPECT_EQ(TreeText(target), before);
  EXPECT_TRUE(platform.Boxes().empty());
}

}  // namespace
