// The package operations started from the main window's menu, end to end: the stand-in
// package scripts under Wine's cmd.exe, every dialog from the program's own resources driven
// as the operator would, the log in the main window and the package files left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "options/CfgFile.h"
#include "packages/DataFolders.h"
#include "DialogDriver.h"
#include "KitTestSupport.h"
#include "dialogs/KitdeskDlgIds.h"
#include "MainMenu.h"
#include "dialogs/PackageDialogs.h"
#include "ScriptedPlatform.h"
#include "resource.h"

namespace {

const auto* const g_environment =
    testing::AddGlobalTestEnvironment(new DataRootEnvironment("kitsmith-operations"));

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the main window, sends it the menu commands of steps and returns its log.
std::string RunMainWindow(DialogDriver& driver, const std::function<void(DialogActions&)>& steps) {
  std::string log;
  driver.When(IDD_MAINMENU, [&](DialogActions& ui) {
    steps(ui);
    log = ui.ReadText(IDC_LOG).Str();
    ui.Command(ID_FILE_EXIT);
  });
  CMainMenu mainMenu(nullptr);
  mainMenu.DoModal();
  return log;
}

// The package chooser of the next edit picks New Package 1.
void PickNewPackage1(DialogDriver& driver) {
  driver.When(IDD_PACKAGE_SAVE_OPEN, [](DialogActions& chooser) {
    chooser.PickListItem(IDC_PACKAGE_LIST, "New Package 1");
    chooser.PressOK();
  });
}

// The next package dialog sets these servers, then saves and quits.
void SaveWithServers(DialogDriver& driver, const std::string& servers) {
  driver.When(IDD_KITDESK, [servers](DialogActions& editor) {
    editor.SetText(IDC_SERVER_LIST, servers.c_str());
    editor.Command(ID_PACKAGE_SAVE_AND_QUIT);
  });
}

// The steps of an edit of New Package 1 from the menu that saves it with these servers.
std::function<void(DialogActions&)> EditNewPackage1(DialogDriver& driver,
                                                    const std::string& servers) {
  return [&driver, servers](DialogActions& ui) {
    PickNewPackage1(driver);
    SaveWithServers(driver, servers);
    ui.Command(ID_EDIT_PACKAGE);
  };
}

class Operations : public testing::Test {
 protected:
  void SetUp() override { DataRootEnvironment::Empty(); }

  std::string RunMainWindow(const std::function<void(DialogActions&)>& steps) {
    return ::RunMainWindow(driver, steps);
  }

  // New Package 1, made from the menu with these servers; its path, or empty (a failure) when
  // the package does not hold them.
  std::string MakePackageFromTheMenu(const std::string& servers) {
    RunMainWindow([&](DialogActions& ui) {
      driver.When(IDD_PICK_PROTOTYPE_VERSION, [](DialogActions& versions) { versions.PressOK(); });
      SaveWithServers(driver, servers);
      driver.When(IDD_PACKAGE_SAVE_OPEN, [](DialogActions& chooser) { chooser.PressOK(); });
      platform.ExpectBox(IDYES, "package folder does not exist");
      ui.Command(ID_NEW_PACKAGE);
    });
    const std::string package = paths.packagesFolder + "\\New Package 1";
    const std::string config = ReadTextFile(package + "\\Idagent.cfg");
    if (Contains(config, "RA[" + servers + "]")) return package;
    ADD_FAILURE() << config;
    return {};
  }

  const DataPaths& paths = DataPaths::Get();
  ScriptedPlatform platform;
  DialogDriver driver;
};

}  // namespace

TEST_F(Operations, NewPackageThenEditPackageFromTheMenu) {
  const std::string package = paths.packagesFolder + "\\New Package 1";
  const std::string log = RunMainWindow([&](DialogActions& ui) {
    driver.When(IDD_PICK_PROTOTYPE_VERSION, [](DialogActions& versions) {
      EXPECT_EQ(versions.ListItems(IDC_VERSION_LIST), std::vector<std::string>{"2.1"});
      versions.PressOK();
    });
    driver.When(IDD_KITDESK, [](DialogActions& editor) {
      editor.Type(IDC_SERVER_LIST, "10.0.0.5; 10.0.0.6:8080");
      editor.Command(ID_PACKAGE_SAVE_AND_QUIT);
    });
    // The first save of a new package asks where, proposing the next free name.
    driver.When(IDD_PACKAGE_SAVE_OPEN, [](DialogActions& chooser) {
      EXPECT_STREQ(chooser.ReadText(IDC_PACKAGE_NAME), "New Package 1");
      chooser.PressOK();
    });
    platform.ExpectBox(IDYES, "package folder does not exist");
    ui.Command(ID_NEW_PACKAGE);

    PickNewPackage1(driver);
    driver.When(IDD_KITDESK, [](DialogActions& editor) {
      EXPECT_STREQ(editor.ReadText(IDC_SERVER_LIST), "10.0.0.5; 10.0.0.6:8080");  // stored as typed
      editor.SetText(IDC_SERVER_LIST, "10.0.0.9");
      editor.Command(ID_PACKAGE_SAVE_AND_QUIT);
    });
    ui.Command(ID_EDIT_PACKAGE);
  });

  EXPECT_TRUE(Contains(log, "Qel Security Identra Administrative Tools\r\nStatus: Ready. \r\n\r\nStarting new package operation with ID "))
      << log;
  EXPECT_TRUE(Contains(log, "(new package) succeeded.")) << log;
  EXPECT_TRUE(Contains(log, "Starting edit package operation with ID ")) << log;
  EXPECT_TRUE(Contains(log, "(edit package) succeeded.")) << log;
  EXPECT_FALSE(Contains(log, "FAILED")) << log;
  EXPECT_FALSE(Contains(log, "ERROR")) << log;

  const std::string config = ReadTextFile(package + "\\Idagent.cfg");
  EXPECT_TRUE(Contains(config, "RA[10.0.0.9]")) << config;
  // Each save is the baseline's revision + 1: the prototype's 0, then the package's 1.
  EXPECT_TRUE(Contains(config, "CR[2]")) << config;
  ASSERT_EQ(platform.ShellOpens().size(), 2u);
  EXPECT_EQ(platform.ShellOpens()[1], package + "\\Packages-View.html");
}

// What a save cut short by a crash leaves, an old package only in its backup, is put back when
// the tool starts, before it says it is ready; what the save had begun is kept aside.
TEST_F(Operations, ABackupLeftByACrashIsPutBackAtStart) {
  const std::string package = paths.packagesFolder + "\\Site A";
  ASSERT_TRUE(CreatePath(package + "\\kit\\"));  // the save had only begun to write the new one
  const std::string backup = PackageSlot(package);
  ASSERT_TRUE(CreatePath(backup + "\\kit\\"));
  WriteTextFile(backup + "\\Idagent.cfg", "CS[2] CR[4] RA[10.0.0.4] ");
  WriteTextFile(backup + "\\kit\\Save-Package.cmd", "@echo Save-Package=000\r\n");
  SaveRecord record;
  record.package = "Site A";
  record.oldConfig = CfgFile::Fingerprint(backup + "\\Idagent.cfg");
  record.newConfig = std::string(16, '0');
  WriteTextFile(backup + ".txt", RecordText(record));
  const std::string aside = KeptPath(backup);
  // The box breaks a long path onto lines of its own; the log has it whole.
  platform.ExpectBox(IDOK, "Saves cut short before they were confirmed; the old package is back in:\n");

  const std::string log = RunMainWindow([](DialogActions&) {});

  EXPECT_TRUE(Contains(log, "Putting back the old package " + package + " left in " + backup +
                                " by an earlier save\r\nMoved the unconfirmed package folder " + package +
                                " aside to " + aside + "\r\nRestored the old package " + package +
                                "\r\nStatus: Ready. \r\n"))
      << log;
  EXPECT_TRUE(PathExists(aside + "\\kit"));
  EXPECT_EQ(ReadTextFile(package + "\\Idagent.cfg"), "CS[2] CR[4] RA[10.0.0.4] ");
  EXPECT_TRUE(PathExists(package + "\\kit\\Save-Package.cmd"));
  EXPECT_FALSE(PathExists(backup));
  EXPECT_FALSE(PathExists(backup + ".txt"));
}

// Another account that may write to Temp (or to the record, the backup or its half copy) may
// have made a save's record and backup: the tool starts with the warning, keeps them aside
// under names of their own, says so once, and the package stays its own. An edit then runs the
// package's own script.
TEST_F(Operations, ASaveRecordOthersMayHaveWrittenIsKeptAside) {
  const std::string package = MakePackageFromTheMenu("10.0.0.5");
  ASSERT_FALSE(package.empty());
  const std::string config = ReadTextFile(package + "\\Idagent.cfg");
  const std::string planted = "CS[2] CR[9] RA[6.6.6.6] ";
  const std::string backup = PackageSlot(package);
  const auto plant = [&] {
    ScratchDir host;
    ASSERT_TRUE(RunHostScript(host, "rm -rf '" + HostPath(paths.tempFolder) + "'"));
    ASSERT_TRUE(CreatePath(backup + "\\"));
    ASSERT_TRUE(CreatePath(backup + ".part\\"));
    WriteTextFile(backup + "\\Idagent.cfg", planted);
    WriteTextFile(backup + "\\Edit-Package.cmd", "@echo planted\r\n@echo Edit-Package=000\r\n");
    SaveRecord record;
    record.package = package.substr(package.rfind('\\') + 1);
    record.oldConfig = CfgFile::Fingerprint(backup + "\\Idagent.cfg");
    record.newConfig = CfgFile::Fingerprint(package + "\\Idagent.cfg");
    WriteTextFile(backup + ".txt", RecordText(record));
  };
  const std::string kept = "WARNING: An old package left by an earlier save is kept in " + KeptPath(backup) +
                           " (other accounts may have written it or its record)";
  const struct {
    const char* what;
    std::string open;
    const char* mode;
  } cases[] = {{"Temp", paths.tempFolder, "0777"},
               {"the record", backup + ".txt", "0666"},
               {"the backup", backup, "0777"},
               {"the backup's half copy", backup + ".part", "0777"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plant();
    ASSERT_TRUE(SetHostMode(c.open, c.mode));
    // The box breaks a long path onto lines of its own; the log has the line whole.
    platform.ExpectBox(IDOK, "Old packages left by earlier saves are kept in:\n");

    const std::string log = RunMainWindow([](DialogActions&) {});

    EXPECT_EQ(ReadTextFile(package + "\\Idagent.cfg"), config);
    EXPECT_EQ(ReadTextFile(KeptPath(backup) + "\\Idagent.cfg"), planted);
    EXPECT_TRUE(PathExists(KeptPath(backup, 2)));  // the half copy
    EXPECT_TRUE(NamesIn(paths.tempFolder, "PackBak-").empty());
    EXPECT_FALSE(Contains(log, "Restored")) << log;
    if (c.open == paths.tempFolder)
      ExpectInOrder(log, {"WARNING: Other accounts may write to " + paths.tempFolder + " (Everyone (S-1-1-0))", kept,
                          "Status: Ready."});
    else
      EXPECT_TRUE(Contains(log, kept)) << log;
  }

  // Planted again in an open Temp: the start keeps it aside once, and the edit that follows
  // runs the package's own script.
  plant();
  ASSERT_TRUE(SetHostMode(paths.tempFolder, "0777"));
  platform.ExpectBox(IDOK, "Old packages left by earlier saves are kept in:\n");
  std::string servers;
  const std::string log = RunMainWindow([&](DialogActions& ui) {
    PickNewPackage1(driver);
    driver.When(IDD_KITDESK, [&servers](DialogActions& editor) {
      servers = editor.ReadText(IDC_SERVER_LIST).Str();
      editor.Command(ID_PACKAGE_SAVE_AND_QUIT);
    });
    ui.Command(ID_EDIT_PACKAGE);
  });
  EXPECT_EQ(servers, "10.0.0.5");
  ExpectInOrder(log, {kept, "Starting edit package operation with ID ",
                      "WARNING: Other accounts may write to " + paths.tempFolder + " (Everyone (S-1-1-0))",
                      "Executing script " + package + "\\Edit-Package.cmd", "Edit-Package=000",
                      "(edit package) succeeded."});
  EXPECT_FALSE(Contains(log, "planted")) << log;
  EXPECT_TRUE(Contains(ReadTextFile(package + "\\Idagent.cfg"), "RA[10.0.0.5]"));
}

TEST_F(Operations, CancelledAndFailedOperationsSaySoInTheLog) {
  const std::string log = RunMainWindow([&](DialogActions& ui) {
    driver.When(IDD_PICK_PROTOTYPE_VERSION, [](DialogActions& versions) { versions.PressCancel(); });
    ui.Command(ID_NEW_PACKAGE);
    // A package dialog closed without a save leaves no package: the operation failed.
    driver.When(IDD_PICK_PROTOTYPE_VERSION, [](DialogActions& versions) { versions.PressOK(); });
    driver.When(IDD_KITDESK, [](DialogActions& editor) { editor.Command(ID_PACKAGE_CANCEL); });
    ui.Command(ID_NEW_PACKAGE);
  });
  EXPECT_TRUE(Contains(log, "canceled by user")) << log;
  EXPECT_TRUE(Contains(log, " FAILED: ")) << log;
}

TEST_F(Operations, EditDefaultConfigurationFromTheMenu) {
  const std::string defaults = paths.dataRoot + "\\Idagent-default.cfg";
  const std::string log = RunMainWindow([&](DialogActions& ui) {
    driver.When(IDD_KITDESK, [](DialogActions& editor) {
      EXPECT_TRUE(editor.IsChecked(IDC_SAVE_AS_DEFAULTS));
      editor.SetText(IDC_SERVER_LIST, "192.168.1.20");
      editor.Command(ID_PACKAGE_SAVE_AND_QUIT);
    });
    ui.Command(ID_EDIT_DEFAULT_CONFIG);
  });
  EXPECT_TRUE(Contains(log, "(edit default configuration) succeeded.")) << log;
  EXPECT_TRUE(Contains(ReadTextFile(defaults), "RA[192.168.1.20]"));
}

// Run only by ASaveLeftAloneNeverUndoesALaterConfirmedSave, as a program of its own: the tool
// edits New Package 1 from the menu and is ended by its own save script just before that
// script ends, as a crash would; the script ends with it.
TEST(CutShortEdit, DISABLED_Child) {
  ScriptedPlatform platform;
  DialogDriver driver;
  RunMainWindow(driver, [&](DialogActions& ui) {
    PickNewPackage1(driver);
    driver.When(IDD_KITDESK, [](DialogActions& editor) {
      const std::string& temp = DataPaths::Get().tempFolder;
      const std::vector<std::string> assemblies = NamesIn(temp, "PackAsm-");
      ASSERT_EQ(assemblies.size(), 1u);
      const std::string script = temp + "\\" + assemblies[0] + "\\Save-Package.cmd";
      std::string text = ReadTextFile(script);
      const size_t end = text.find("echo Saved revision");
      ASSERT_NE(end, std::string::npos);
      // The tool is gone before the script ends.
      text.insert(end, "taskkill /f /pid " + std::to_string(GetCurrentProcessId()) +
                           " >nul\r\nset n=0\r\n:spin\r\nset /a n+=1\r\nif %n% lss 1000 goto "
                           "spin\r\nexit /b 1\r\n");
      WriteTextFile(script, text);
      editor.SetText(IDC_SERVER_LIST, "10.0.0.6");
      editor.Command(ID_PACKAGE_SAVE_AND_QUIT);
    });
    ui.Command(ID_EDIT_PACKAGE);
  });
  ADD_FAILURE() << "the save was not cut short";
}

// A save cut short in a Temp that others may write to is kept aside at the next start; the
// operator then saves the package again. Once Temp is closed, that confirmed save stays: no
// start puts the kept backup back, or names it again.
TEST_F(Operations, ASaveLeftAloneNeverUndoesALaterConfirmedSave) {
  const std::string package = MakePackageFromTheMenu("10.0.0.5");
  ASSERT_FALSE(package.empty());
  const std::string first = ReadTextFile(package + "\\Idagent.cfg");
  ASSERT_TRUE(SetHostMode(paths.tempFolder, "0777"));
  EXPECT_NE(RunChildTest("CutShortEdit.DISABLED_Child"), STILL_ACTIVE);
  ASSERT_TRUE(ScriptsEnded(paths.tempFolder));
  const std::string backup = PackageSlot(package);
  ASSERT_TRUE(PathExists(backup));
  ASSERT_TRUE(PathExists(backup + ".txt"));
  EXPECT_TRUE(Contains(ReadTextFile(package + "\\Idagent.cfg"), "RA[10.0.0.6]"));  // the save had written it
  // The package got the script that ended the tool; the operator's next save runs its own.
  WriteTextFile(package + "\\kit\\Save-Package.cmd",
                ReadTextFile(paths.prototypesFolder + "\\2.1\\kit\\Save-Package.cmd"));
  platform.ExpectBox(IDOK, "Old packages left by earlier saves are kept in:\n");

  const std::string saved = RunMainWindow(EditNewPackage1(driver, "10.0.0.7"));

  ExpectInOrder(saved, {"WARNING: An old package left by an earlier save is kept in " + KeptPath(backup) +
                            " (other accounts may have written it or its record)",
                        "Starting edit package operation", "Save-Package=000", "(edit package) succeeded."});
  const std::string confirmed = ReadTextFile(package + "\\Idagent.cfg");
  ASSERT_TRUE(Contains(confirmed, "RA[10.0.0.7]")) << confirmed;

  ASSERT_TRUE(SetHostMode(paths.tempFolder, "0700"));
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    const std::string log = RunMainWindow([](DialogActions&) {});
    EXPECT_FALSE(Contains(log, "Restored")) << log;
    EXPECT_FALSE(Contains(log, "kept")) << log;
    EXPECT_EQ(ReadTextFile(package + "\\Idagent.cfg"), confirmed);
    EXPECT_EQ(ReadTextFile(KeptPath(backup) + "\\Idagent.cfg"), first);
  }
}

// A save script may start a program that outlives it (a signing or build server) and holds
// the script's handles: the save is confirmed and its record goes, and the package is edited
// and saved again at once.
TEST_F(Operations, AProgramASaveScriptLeavesRunningHoldsUpNothing) {
  const std::string package = MakePackageFromTheMenu("10.0.0.5");
  ASSERT_FALSE(package.empty());
  ScratchDir lingering("kitsmith-outlive");
  std::string outlive = OUTLIVE_EXE;
  std::replace(outlive.begin(), outlive.end(), '/', '\\');
  std::string script = ReadTextFile(package + "\\kit\\Save-Package.cmd");
  script.insert(script.find("setlocal"), "\"" + outlive + "\" \"" + lingering.Path() + "\"\r\n");
  WriteTextFile(package + "\\kit\\Save-Package.cmd", script);
  for (const std::string servers : {"10.0.0.6", "10.0.0.7"}) {
    SCOPED_TRACE(servers);
    const std::string log = RunMainWindow(EditNewPackage1(driver, servers));
    ExpectInOrder(log, {"Starting edit package operation", "Edit-Package=000", "Save-Package=000",
                        "Removed the old package's backup ", "(edit package) succeeded."});
    EXPECT_FALSE(Contains(log, "ERROR")) << log;
    EXPECT_TRUE(NamesIn(paths.tempFolder, "PackBak-").empty());
    EXPECT_TRUE(Contains(ReadTextFile(package + "\\Idagent.cfg"), "RA[" + servers + "]"));
  }
  EXPECT_EQ(NamesIn(lingering.Path(), "running-").size(), 2u);  // both saves left one running
  WriteTextFile(lingering / "stop", "");
  EXPECT_TRUE(WaitFor([&] { return NamesIn(lingering.Path(), "running-").empty(); }));
}
