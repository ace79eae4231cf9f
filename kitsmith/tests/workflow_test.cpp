// Package operations end to end: the stand-in package scripts under Wine's cmd.exe, the
// package-folder dialogs driven from their templates, a stand-in for the package dialog.
#include "WorkflowFixture.h"

namespace {

const auto* const g_environment =
    testing::AddGlobalTestEnvironment(new DataRootEnvironment("kitsmith-data"));

// Fills the volume just before the tool runs the named script, but for a few bytes: every
// write of the tool's own is done by then, the script's copies find the disk full at once or
// after the first few files.
class FillingPlatform : public ScriptedPlatform {
 public:
  FillingPlatform(SmallVolume& volume, const char* script, LONG leaveFree = 0)
      : volume_(volume), script_(script), leaveFree_(leaveFree) {}
  BOOL RunProcess(const char* program, const char* commandLine, const char* folder,
                  const STARTUPINFOA& startup, DWORD* exitCode,
                  const ProcessStarted& started) override {
    if (commandLine && strstr(commandLine, script_)) volume_.Fill(leaveFree_);
    return ScriptedPlatform::RunProcess(program, commandLine, folder, startup, exitCode, started);
  }

 private:
  SmallVolume& volume_;
  const char* script_;
  LONG leaveFree_;
};

TEST_F(WorkflowTest, NewPackageRunsTheScriptsAndSavesThePackage) {
  const std::string id = "00000001-0000-0000-0000-000000000000";
  const std::string prototype = paths.prototypesFolder + "\\2.1";
  std::vector<std::string> versions;
  driver.When(IDD_PICK_PROTOTYPE_VERSION, [&versions](DialogActions& ui) {
    versions = ui.ListItems(IDC_VERSION_LIST);
    ui.PressOK();
  });
  std::string sourceFolder, port, packagePath, revisionAfterSave;
  int32_t portSource = 0;
  bool saved = false;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    sourceFolder = workflow.SourceFolder();
    port = Option(working, "RP");
    portSource = working.Find("RP")->source;
    working.Find("RA")->SetFromText(L"10.0.0.1;host2 & <co>", AuthCfg::kEditor);
    packagePath = workflow.PackagePath();
    saved = workflow.SavePackage(-1, false);
    revisionAfterSave = Option(working, "CR");
    return IDCANCEL;  // closed without "Save and Quit": the save still counts
  };
  NewPackageWorkflow workflow(nullptr);
  EXPECT_EQ(workflow.OperationId(), id);

  ASSERT_TRUE(workflow.Execute());

  EXPECT_EQ(versions, (std::vector<std::string>{"2.1"}));
  EXPECT_EQ(sourceFolder, prototype);
  EXPECT_EQ(port, "139");
  EXPECT_EQ(portSource, AuthCfg::kConfigFile);
  EXPECT_TRUE(saved);
  EXPECT_EQ(revisionAfterSave, "1");
  EXPECT_EQ(packagePath, paths.packagesFolder + "\\New Package 1");
  ExpectInOrder(log.Text(), {"Starting new package operation with ID " + id + "\r\n",
                             "Executing script " + prototype + "\\Create-Package.cmd\r\n    Parameters: " + id + " \"" +
                                 paths.tempFolder + "\" \r\n    Working dir: " + prototype + "\r\n",
                             "Create-Package=000", "::::: Script exited with code [0] (success):::::\r\n",
                             "New configuration initialized. \r\n", "Saving new configuration: \r\n",
                             "   Name: RA\r\n", "Executing script " + paths.tempFolder + "\\PackAsm-" + id +
                                 "\\Save-Package.cmd\r\n    Parameters: " + id + " \"" + paths.tempFolder + "\"  \"" +
                                 packagePath + "\" 1\r\n",
                             "Save-Package=000", "Operation " + id + " (new package) succeeded.\r\n"});
  EXPECT_EQ(ReadTextFile(packagePath + "\\Idagent.cfg"), "CS[2] CR[1] RA[10.0.0.1;host2 & <co>] RP[139] LD[1] ");
  const std::string view = ReadTextFile(packagePath + "\\Packages-View.html");
  EXPECT_NE(view.find("<tr><td>RA</td><td>10.0.0.1;host2 &amp; &lt;co&gt;</td><td>Server host address"),
            std::string::npos)
      << view;
  EXPECT_NE(view.find("<tr><td>CR</td><td>1</td>"), std::string::npos);
  EXPECT_EQ(view.find("<td>CS</td>"), std::string::npos);
  EXPECT_EQ(view.find("<td>LE</td>"), std::string::npos);  // still at its default
  EXPECT_EQ(view.rfind("<!DOCTYPE html PUBLIC '-//W3C//DTD XHTML 1.0 Transitional//EN' ", 0), 0u);
  EXPECT_NE(view.find("</tr>\r\n</table>\r\n</body></html>\r\n"), std::string::npos);  // text mode: CR LF
  for (const char* file : {"package-version.cmd", "Install-Idagent.cmd", "Edit-Package.cmd", "kit\\Save-Package.cmd"})
    EXPECT_TRUE(PathExists(packagePath + "\\" + file)) << file;
  EXPECT_NE(ReadTextFile(packagePath + "\\package-version.cmd").find("set packprover=2.1"), std::string::npos);
  EXPECT_EQ(platform.ShellOpens(), (std::vector<std::string>{packagePath + "\\Packages-View.html"}));

  EXPECT_EQ(Scripts(),
            (std::vector<std::string>{"Create-Package.cmd", "Save-Package.cmd", "cleanup-" + id + ".cmd"}));
  EXPECT_EQ(log.Text().find("ERROR"), std::string::npos);
  EXPECT_FALSE(PathExists(paths.tempFolder + "\\PackAsm-" + id));
  EXPECT_FALSE(PathExists(paths.tempFolder + "\\" + id + ".cfg"));
}

TEST_F(WorkflowTest, CancelledVersionChoiceAndTheCleanupSwitch) {
  ToolRegistry registry;
  registry.SetNumber("NoKitsmithCleanup", 1);
  driver.When(IDD_PICK_PROTOTYPE_VERSION, [](DialogActions& ui) { ui.PressCancel(); });
  NewPackageWorkflow workflow(nullptr);

  EXPECT_FALSE(workflow.Execute());

  EXPECT_TRUE(workflow.Cancelled());
  ExpectInOrder(log.Text(), {"Operation " + workflow.OperationId() + " canceled by user\r\n",
                             "WARNING:  No cleanup performed on TEMPROOT, because NoToolCleanup is defined in registry\r\n"});
  EXPECT_TRUE(Scripts().empty());
}

TEST_F(WorkflowTest, EditPackageSavesAManualRevision) {
  const std::string package = MakePackage("10.0.0.1");
  std::vector<std::string> listed;
  driver.When(IDD_PACKAGE_SAVE_OPEN, [&listed](DialogActions& ui) {
    listed = ui.ListItems(IDC_PACKAGE_LIST);
    ui.PickListItem(IDC_PACKAGE_LIST, "New Package 1");
    ui.PressOK();
  });
  std::string sourceFolder, packagePath, servers, baselineRevision;
  bool saved = false;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    sourceFolder = workflow.SourceFolder();
    packagePath = workflow.PackagePath();
    servers = Option(working, "RA");
    baselineRevision = Option(workflow.Baseline(), "CR");
    saved = workflow.SavePackage(7, false);
    return IDOK;
  };
  EditPackageWorkflow workflow(nullptr);

  ASSERT_TRUE(workflow.Execute());

  EXPECT_EQ(listed, (std::vector<std::string>{"New Package 1"}));
  EXPECT_EQ(sourceFolder, package);
  EXPECT_EQ(packagePath, package);
  EXPECT_EQ(servers, "10.0.0.1");
  EXPECT_EQ(baselineRevision, "1");
  EXPECT_TRUE(saved);
  EXPECT_EQ(ReadTextFile(package + "\\Idagent.cfg"), "CS[2] CR[7] RA[10.0.0.1] RP[139] LD[1] ");
  ExpectInOrder(log.Text(), {"Starting edit package operation with ID ", "Edit-Package=000",
                             "Moved the old package " + package + " aside", "Save-Package=000",
                             "Removed the old package's backup", "(edit package) succeeded."});
  EXPECT_EQ(Scripts(), (std::vector<std::string>{"Edit-Package.cmd", "Save-Package.cmd",
                                                        "cleanup-" + workflow.OperationId() + ".cmd"}));
  EXPECT_FALSE(PathExists(paths.tempFolder + "\\PackBak-" + workflow.OperationId()));
}

// A save whose script fails leaves the old package as it was; the clean-up then runs twice.
TEST_F(WorkflowTest, FailingSaveKeepsTheOldPackageWhole) {
  const std::string package = MakePackage("10.0.0.1");
  const std::string before = ReadTextFile(package + "\\Idagent.cfg");
  const size_t opened = platform.ShellOpens().size();
  PickNewPackage1();
  std::vector<bool> saves;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    const std::string assembly = paths.tempFolder + "\\PackAsm-" + workflow.OperationId();
    WriteTextFile(assembly + "\\Save-Package.cmd",
                  "@echo off\r\nmkdir \"%~3\"\r\necho partial>\"%~3\\Idagent.cfg\"\r\n"
                  "echo disk full>\"%~2\\errors-%~1.txt\"\r\necho Save-Package=001\r\nexit /b 1\r\n");
    working.Find("RA")->SetFromText(L"10.9.9.9", AuthCfg::kEditor);
    saves.push_back(workflow.SavePackage(-1, false));
    saves.push_back(workflow.SavePackage(-1, false));
    return IDCANCEL;
  };
  EditPackageWorkflow workflow(nullptr);

  EXPECT_FALSE(workflow.Execute());

  // The second save fails too: the clean-up took the assembly folder.
  EXPECT_EQ(saves, (std::vector<bool>{false, false}));
  EXPECT_EQ(ReadTextFile(package + "\\Idagent.cfg"), before);
  EXPECT_TRUE(PathExists(package + "\\Install-Idagent.cmd"));
  const std::string id = workflow.OperationId();
  ExpectInOrder(log.Text(), {"Moved the old package " + package + " aside", "Save-Package=001",
                             "::::: Script exited with code [1] (FAIL):::::", "Removed the partial package " + package,
                             "Restored the old package " + package, "Package script reported: disk full",
                             "ERROR: Script " + paths.tempFolder + "\\PackAsm-" + id + "\\Save-Package.cmd was not found",
                             "Operation " + id + " FAILED: \r\n"});
  EXPECT_EQ(Count("cleanup-"), 2);
  EXPECT_EQ(platform.ShellOpens().size(), opened);
}

// A package script may write the configuration in its own form: what counts is what the
// tool's reader makes of it. An empty or unreadable file, a lost revision or another value
// fails the save and brings the old package back; a whole package with another configuration
// than the one saved is kept aside, never removed.
TEST_F(WorkflowTest, SavedConfigurationIsCheckedByWhatItReads) {
  const std::string package = MakePackage("10.0.0.1");
  const std::string before = ReadTextFile(package + "\\Idagent.cfg");
  ToolRegistry registry;
  registry.SetNumber("NoKitsmithCleanup", 1);  // the assembly folder stays from save to save
  const std::string text = "CS[2] CR[5] RA[10.0.0.1] RP[139] LD[1] ";
  std::string utf16 = "\xff\xfe";
  for (const char c : text) utf16 += std::string{c, '\0'};
  const struct {
    const char* what;
    std::string saved;
    bool accepted;
    bool keptAside;
  } cases[] = {{"line ends", "CS[2]\r\nCR[5]\r\nRA[10.0.0.1]\r\nRP[139]\r\nLD[1]\r\n", true, false},
               {"comments", "CS[2] CR[5]{saved by the kit} RA[10.0.0.1] {servers} RP[139] LD[1]", true, false},
               {"UTF-16", utf16, true, false},
               {"empty", "", false, false},
               {"unreadable", "not a configuration", false, false},
               {"no revision", "CS[2] RA[10.0.0.1] RP[139] LD[1] ", false, true},
               {"another value", "CS[2] CR[5] RA[10.0.0.2] RP[139] LD[1] ", false, true},
               {"a value lost", "CS[2] CR[5] RA[10.0.0.1] RP[139] ", false, true}};
  PickNewPackage1();
  bool copyFound = false;
  // For each case in turn: whether the save went through, and the configuration it left.
  struct Outcome {
    bool saved;
    std::string config;
  };
  std::vector<Outcome> outcomes;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet&) {
    const std::string assembly = paths.tempFolder + "\\PackAsm-" + workflow.OperationId();
    std::string script = ReadTextFile(assembly + "\\Save-Package.cmd");
    const std::string copy = "\"%temp_root%\\%id%.cfg\" \"%pkg%\\Idagent.cfg\"";
    const size_t at = script.find(copy);
    copyFound = at != std::string::npos;
    if (!copyFound) return IDCANCEL;
    script.replace(at, copy.size(), "\"%asm%variant.cfg\" \"%pkg%\\Idagent.cfg\"");
    WriteTextFile(assembly + "\\Save-Package.cmd", script);
    for (const auto& c : cases) {
      WriteTextFile(assembly + "\\variant.cfg", c.saved);
      if (c.keptAside)
        platform.ExpectBox(IDOK, package + " held a whole package with another configuration than the save wrote");
      const bool saved = workflow.SavePackage(5, false);
      outcomes.push_back({saved, ReadTextFile(package + "\\Idagent.cfg")});
      WriteTextFile(package + "\\Idagent.cfg", before);  // the next case starts from the old package
    }
    return IDOK;
  };
  EditPackageWorkflow workflow(nullptr);

  EXPECT_TRUE(workflow.Execute());

  ASSERT_TRUE(copyFound) << "the save script copies the configuration some other way";
  ASSERT_EQ(outcomes.size(), std::size(cases));
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(outcomes[i].saved, c.accepted) << c.what;
    EXPECT_EQ(outcomes[i].config, c.accepted ? c.saved : before) << c.what;
  }
  std::vector<std::string> kept;
  for (const std::string& name : NamesIn(paths.tempFolder, "PackKept-"))
    kept.push_back(ReadTextFile(paths.tempFolder + "\\" + name + "\\Idagent.cfg"));
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> keptAside;
  for (const auto& c : cases)
    if (c.keptAside) keptAside.push_back(c.saved);
  std::sort(keptAside.begin(), keptAside.end());
  EXPECT_EQ(kept, keptAside);
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
  for (const char* fault : {"Idagent.cfg is missing or empty", "Idagent.cfg cannot be read: Error parsing file ",
                            "Idagent.cfg does not hold the configuration saved (CR)",
                            "Idagent.cfg does not hold the configuration saved (RA)",
                            "Idagent.cfg does not hold the configuration saved (LD)"})
    EXPECT_NE(log.Text().find("ERROR: The saved package " + package + " is not whole: " + fault), std::string::npos)
        << fault;
}

// On a disk that fills up the real save script fails at its first failed copy, and the tool
// finds every promised file there and none empty: the save fails either way, and the old
// package comes back whole. With three pages free the configuration, the view and the
// version file are copied whole and everything after them is cut.
TEST_F(WorkflowTest, SaveOnAFullDiskPutsTheOldPackageBack) {
  for (const LONG leaveFree : {0L, 3L * 4096}) {
    SCOPED_TRACE(leaveFree);
    DataRootEnvironment::Empty();
    log.Clear();
    SmallVolume volume("2m");
    if (!volume.Mounted()) GTEST_SKIP() << "no small file system could be mounted (needs root)";
    ASSERT_TRUE(volume.LinkFolder(paths.tempFolder, "Temp"));
    ASSERT_TRUE(volume.LinkFolder(paths.packagesFolder, "Packages"));
    const std::string package = MakePackage("10.0.0.1");
    PickNewPackage1();
    std::string before;
    bool saved = false;
    std::vector<std::string> viewsOpened;
    g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
      before = TreeText(package);
      working.Find("RA")->SetFromText(L"10.9.9.9", AuthCfg::kEditor);
      FillingPlatform filling(volume, "Save-Package.cmd", leaveFree);
      saved = workflow.SavePackage(-1, false);
      viewsOpened = filling.ShellOpens();
      return IDCANCEL;
    };
    EditPackageWorkflow workflow(nullptr);

    EXPECT_FALSE(workflow.Execute());

    volume.Free();
    EXPECT_NE(before.find("Idagent.cfg: CS[2] CR[1] RA[10.0.0.1]"), std::string::npos);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(viewsOpened.empty());
    EXPECT_EQ(TreeText(package), before);
    EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
    ExpectInOrder(log.Text(), {"Moved the old package " + package + " aside", "Save-Package=001",
                               "Restored the old package " + package, "FAILED"});
    EXPECT_EQ(log.Text().find("Removed the old package's backup"), std::string::npos);
  }
}

// The real scripts that prepare an operation fail on a full Temp instead of leaving empty
// copies of the scripts that come next.
TEST_F(WorkflowTest, PreparingScriptsFailOnAFullDisk) {
  SmallVolume volume("2m");
  if (!volume.Mounted()) GTEST_SKIP() << "no small file system could be mounted (needs root)";
  ASSERT_TRUE(volume.LinkFolder(paths.tempFolder, "Temp"));
  const std::string package = MakePackage("10.0.0.1");
  {
    FillingPlatform filling(volume, "Edit-Package.cmd");
    PickNewPackage1();
    bool opened = false;
    g_editorAction = [&opened](MaintWorkflow_base&, CfgSet&) {
      opened = true;
      return IDCANCEL;
    };
    EditPackageWorkflow edit(nullptr);

    EXPECT_FALSE(edit.Execute());

    volume.Free();
    EXPECT_FALSE(opened) << "the package dialog opened after a failed Edit-Package.cmd";
  }
  {
    FillingPlatform filling(volume, "Create-Package.cmd");
    driver.When(IDD_PICK_PROTOTYPE_VERSION, [](DialogActions& ui) { ui.PressOK(); });
    NewPackageWorkflow create(nullptr);

    EXPECT_FALSE(create.Execute());

    volume.Free();
  }
  ExpectInOrder(log.Text(), {"Edit-Package=001", "FAILED", "Create-Package=001", "Execute MaintScriptExec failed",
                             "FAILED"});
}

// Temp on another volume: the old package cannot be renamed aside, so it is copied, and
// only a whole copy counts. A copy that cannot finish leaves the package untouched, a failed
// save brings the copy back whole, and a good one leaves no backup behind.
TEST_F(WorkflowTest, SavesWithTempOnAnotherVolume) {
  SmallVolume volume("16m");
  if (!volume.Mounted()) GTEST_SKIP() << "no second file system could be mounted (needs root)";
  ASSERT_TRUE(volume.LinkFolder(paths.tempFolder, "Temp"));
  const std::string package = MakePackage("10.0.0.1");
  ToolRegistry registry;
  registry.SetNumber("NoKitsmithCleanup", 1);  // the assembly folder stays from save to save
  PickNewPackage1();
  // What each failed save left: the package and the backups in Temp.
  struct Failed {
    const char* how;
    bool saved;
    std::string package;
    std::vector<std::string> backups;
  };
  std::string before;
  bool installerHeld = false;
  std::vector<Failed> failed;
  bool savedAtLast = false;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    const std::string script = paths.tempFolder + "\\PackAsm-" + workflow.OperationId() + "\\Save-Package.cmd";
    const std::string realScript = ReadTextFile(script);
    before = TreeText(package);
    working.Find("RA")->SetFromText(L"10.9.9.9", AuthCfg::kEditor);

    HANDLE held = CreateFileA((package + "\\Install-Idagent.cmd").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    installerHeld = held != INVALID_HANDLE_VALUE;
    bool saved = workflow.SavePackage(-1, false);
    CloseHandle(held);
    failed.push_back({"a file held open", saved, TreeText(package), BackupsLeft(paths.tempFolder)});

    WriteTextFile(script, "@echo off\r\nmkdir \"%~3\"\r\necho partial>\"%~3\\Idagent.cfg\"\r\n"
                          "echo Save-Package=001\r\nexit /b 1\r\n");
    saved = workflow.SavePackage(-1, false);
    failed.push_back({"a failing script", saved, TreeText(package), BackupsLeft(paths.tempFolder)});

    WriteTextFile(script, realScript);
    savedAtLast = workflow.SavePackage(-1, false);
    return IDOK;
  };
  EditPackageWorkflow workflow(nullptr);

  EXPECT_TRUE(workflow.Execute());

  EXPECT_TRUE(installerHeld);
  ASSERT_EQ(failed.size(), 2u);
  for (const Failed& f : failed) {
    EXPECT_FALSE(f.saved) << f.how;
    EXPECT_EQ(f.package, before) << f.how;
    EXPECT_TRUE(f.backups.empty()) << f.how;
  }
  EXPECT_TRUE(savedAtLast);
  EXPECT_EQ(ReadTextFile(package + "\\Idagent.cfg"), "CS[2] CR[2] RA[10.9.9.9] RP[139] LD[1] ");
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
  const std::string backup = PackageSlot(package);
  const std::string movedAside = "Moved the old package " + package + " aside to " + backup + "\r\n";
  ExpectInOrder(log.Text(), {"ERROR: Could not move the old package " + package + " aside to " + backup + ": " +
                                 package + "\\Install-Idagent.cmd could not be copied to ",
                             movedAside, "Save-Package=001", "Removed the partial package " + package,
                             "Restored the old package " + package, movedAside, "Save-Package=000",
                             "Removed the old package's backup " + backup});
}

// A package script that says it saved is not taken at its word: a package without one of the
// files it promises, or with one of them empty, is refused and the old package comes back.
TEST_F(WorkflowTest, ASavedPackageWithoutEveryPromisedFileIsRefused) {
  const std::string package = MakePackage("10.0.0.1");
  ToolRegistry registry;
  registry.SetNumber("NoKitsmithCleanup", 1);  // the assembly folder stays from save to save
  PickNewPackage1();
  const char* const promised[] = {"Edit-Package.cmd", "Packages-View.html", "package-version.cmd"};
  // Each save with one promised file spoiled: what it said, the log it wrote, the package it left.
  struct Spoiled {
    std::string how;
    const char* name;
    bool saved;
    std::string log;
    std::string package;
  };
  bool scriptEndFound = false;
  std::string before;
  std::vector<Spoiled> spoiled;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    const std::string assembly = paths.tempFolder + "\\PackAsm-" + workflow.OperationId();
    const std::string realScript = ReadTextFile(assembly + "\\Save-Package.cmd");
    const size_t end = realScript.find("echo Saved revision");
    scriptEndFound = end != std::string::npos;
    if (!scriptEndFound) return IDCANCEL;
    WriteTextFile(assembly + "\\empty.txt", "");
    before = TreeText(package);
    working.Find("RA")->SetFromText(L"10.9.9.9", AuthCfg::kEditor);
    for (const char* name : promised) {
      for (const bool empty : {false, true}) {
        const std::string spoil =
            empty ? "copy /y \"%asm%empty.txt\" \"%pkg%\\" + std::string(name) + "\" >nul\r\n"
                  : "del \"%pkg%\\" + std::string(name) + "\"\r\n";
        WriteTextFile(assembly + "\\Save-Package.cmd", std::string(realScript).insert(end, spoil));
        log.Clear();
        const bool saved = workflow.SavePackage(-1, false);
        spoiled.push_back({std::string(name) + (empty ? " empty" : " missing"), name, saved, log.Text(),
                           TreeText(package)});
      }
    }
    return IDCANCEL;
  };
  EditPackageWorkflow workflow(nullptr);

  EXPECT_FALSE(workflow.Execute());

  ASSERT_TRUE(scriptEndFound) << "the save script no longer ends with its revision line";
  ASSERT_EQ(spoiled.size(), std::size(promised) * 2);
  for (const Spoiled& s : spoiled) {
    EXPECT_FALSE(s.saved) << s.how;
    EXPECT_NE(s.log.find("Save-Package=000"), std::string::npos) << s.how << "\n" << s.log;
    EXPECT_NE(s.log.find("ERROR: The saved package " + package + " is not whole: " + s.name + " is missing or empty"),
              std::string::npos)
        << s.how << "\n" << s.log;
    EXPECT_EQ(s.package, before) << s.how;
  }
  EXPECT_TRUE(BackupsLeft(paths.tempFolder).empty());
}

// The save script's last write, the revision line in package-version.cmd, is checked like its
// copies: on a disk with room for every copy but not for that line (the version file fills its
// page) the save fails and the old package comes back; with one page more it is saved whole.
TEST_F(WorkflowTest, ARevisionLineThatCannotBeWrittenFailsTheSave) {
  SmallVolume volume("2m");
  if (!volume.Mounted()) GTEST_SKIP() << "no small file system could be mounted (needs root)";
  ASSERT_TRUE(volume.LinkFolder(paths.tempFolder, "Temp"));
  ASSERT_TRUE(volume.LinkFolder(paths.packagesFolder, "Packages"));
  const std::string package = MakePackage("10.0.0.1");
  ToolRegistry registry;
  registry.SetNumber("NoKitsmithCleanup", 1);  // the assembly folder stays from save to save
  PickNewPackage1();
  constexpr LONG kPage = 4096;
  constexpr LONG kPagesTheCopiesTake = 12;  // each file the script copies fits a page
  // A save without room for the line and one with: the package before it, and after it its
  // version file (room) or the whole package (no room).
  struct Attempt {
    bool room;
    bool saved;
    std::string before;
    std::string version;
    std::string after;
  };
  std::vector<Attempt> attempts;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    const std::string version =
        paths.tempFolder + "\\PackAsm-" + workflow.OperationId() + "\\package-version.cmd";
    std::string text = ReadTextFile(version);
    text.resize(kPage - 2, ' ');
    WriteTextFile(version, text + "\r\n");
    working.Find("RA")->SetFromText(L"10.9.9.9", AuthCfg::kEditor);
    for (const bool room : {false, true}) {
      Attempt attempt{room, false, TreeText(package), {}, {}};
      {
        FillingPlatform filling(volume, "Save-Package.cmd",
                                (kPagesTheCopiesTake + (room ? 1 : 0)) * kPage);
        attempt.saved = workflow.SavePackage(2, false);
      }
      volume.Free();
      if (room)
        attempt.version = ReadTextFile(package + "\\package-version.cmd");
      else
        attempt.after = TreeText(package);
      attempts.push_back(attempt);
    }
    return IDOK;
  };
  EditPackageWorkflow workflow(nullptr);

  EXPECT_TRUE(workflow.Execute());

  ASSERT_EQ(attempts.size(), 2u);
  for (const Attempt& a : attempts) {
    const char* how = a.room ? "room for the line" : "no room for the line";
    EXPECT_EQ(a.saved, a.room) << how;
    if (a.room)
      EXPECT_NE(a.version.find("set packagerevision=2"), std::string::npos) << how;
    else
      EXPECT_EQ(a.after, a.before) << how;
  }
  EXPECT_EQ(ReadTextFile(package + "\\Idagent.cfg"), "CS[2] CR[2] RA[10.9.9.9] RP[139] LD[1] ");
}

// Package and data folders may hold & ^ ( ) and blanks: the real scripts echo them in quotes,
// run no part of them, and write their errors file where it belongs.
TEST_F(WorkflowTest, PackageNamedWithCommandCharactersThroughTheRealScripts) {
  const std::string package = paths.packagesFolder + "\\Sales & Support (^1)";
  driver.When(IDD_PICK_PROTOTYPE_VERSION, [](DialogActions& ui) { ui.PressOK(); });
  std::vector<bool> saves;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    workflow.SetPackagePath(package);
    working.Find("RA")->SetFromText(L"10.0.0.1", AuthCfg::kEditor);
    saves.push_back(workflow.SavePackage(-1, false));
    // Without package-version.cmd in the assembly folder the script fails and says why.
    DeleteFileA((paths.tempFolder + "\\PackAsm-" + workflow.OperationId() + "\\package-version.cmd").c_str());
    saves.push_back(workflow.SavePackage(-1, false));
    return IDCANCEL;
  };
  NewPackageWorkflow create(nullptr);

  EXPECT_TRUE(create.Execute());

  EXPECT_EQ(saves, (std::vector<bool>{true, false}));
  EXPECT_EQ(ReadTextFile(package + "\\Idagent.cfg"), "CS[2] CR[1] RA[10.0.0.1] RP[139] LD[1] ");
  ExpectInOrder(log.Text(), {"Saved revision 1 of package \"" + package + "\"\r\n", "Save-Package=000",
                             "Save-Package=001", "Restored the old package " + package,
                             "Package script reported: Could not save package \"" + package + "\" of operation " +
                                 create.OperationId() + "\r\n"});

  log.Clear();
  driver.When(IDD_PACKAGE_SAVE_OPEN, [](DialogActions& ui) {
    ui.PickListItem(IDC_PACKAGE_LIST, "Sales & Support (^1)");
    ui.PressOK();
  });
  bool saved = false;
  g_editorAction = [&saved](MaintWorkflow_base& workflow, CfgSet&) {
    saved = workflow.SavePackage(5, false);
    return IDOK;
  };
  EditPackageWorkflow edit(nullptr);

  EXPECT_TRUE(edit.Execute());

  EXPECT_TRUE(saved);
  EXPECT_EQ(ReadTextFile(package + "\\Idagent.cfg"), "CS[2] CR[5] RA[10.0.0.1] RP[139] LD[1] ");
  ExpectInOrder(log.Text(), {"Prepared edit operation " + edit.OperationId() + " of package \"" + package + "\\\"\r\n",
                             "Edit-Package=000", "Saved revision 5 of package \"" + package + "\"\r\n",
                             "Save-Package=000"});
}

TEST_F(WorkflowTest, EditPackageRefusesAReadOnlyConfiguration) {
  const std::string package = MakePackage("10.0.0.1");
  SetFileAttributesA((package + "\\Idagent.cfg").c_str(), FILE_ATTRIBUTE_READONLY);
  platform.ExpectBox(IDOK, "Configuration file " + package + "\\Idagent.cfg is read-only.");
  driver.When(IDD_PACKAGE_SAVE_OPEN, [](DialogActions& ui) {
    ui.PickListItem(IDC_PACKAGE_LIST, 0);
    ui.PressOK();
  });
  EditPackageWorkflow workflow(nullptr);

  EXPECT_FALSE(workflow.Execute());

  SetFileAttributesA((package + "\\Idagent.cfg").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_NE(log.Text().find(" FAILED: "), std::string::npos);
  EXPECT_TRUE(Scripts().empty());
  EXPECT_EQ(platform.Boxes()[0].caption, "Qel Identra Deployment Kit Error");
}

// RM[1e999] is a value the tool refuses: the package, Apply Defaults and the default
// configuration's editor all go on with the file's other values, and the log names it.
TEST_F(WorkflowTest, OneRefusedValueCostsOnlyItself) {
  const std::string package = MakePackage("10.0.0.1");
  WriteTextFile(package + "\\Idagent.cfg", "CS[2] CR[3] RA[10.0.0.1; 10.0.0.2] RM[1e999] RH[30000] ");
  PickNewPackage1();
  std::string servers, timeout, refused;
  int32_t refusedSource = 0;
  bool saved = false;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    servers = Option(working, "RA");
    timeout = Option(working, "RH");
    refused = Option(working, "RM");
    refusedSource = working.Find("RM")->source;
    saved = workflow.SavePackage(-1, false);
    return IDOK;
  };
  EditPackageWorkflow edit(nullptr);

  EXPECT_TRUE(edit.Execute());

  EXPECT_EQ(servers, "10.0.0.1; 10.0.0.2");
  EXPECT_EQ(timeout, "30000");
  EXPECT_EQ(refused, "2.000000");
  EXPECT_EQ(refusedSource, AuthCfg::kDefault);
  EXPECT_TRUE(saved);
  EXPECT_EQ(ReadTextFile(package + "\\Idagent.cfg"), "CS[2] CR[3] RA[10.0.0.1; 10.0.0.2] RH[30000] ");  // RM left out
  EXPECT_TRUE(log.Contains("WARNING: Option 'RM' in " + package +
                           "\\Idagent.cfg cannot take the value '1e999': it keeps its default 2.000000"))
      << log.Text();

  const std::string defaults = paths.dataRoot + "\\Idagent-default.cfg";
  const std::string text = "CS[2] CR[2] RA[d1;d2] RP[8080] RM[-1e999] UQ[cn=%1] ";
  WriteTextFile(defaults, text);
  CfgSet applied;
  ASSERT_TRUE(edit.LoadDefaultConfig(applied));  // what Apply Defaults loads
  EXPECT_EQ(Option(applied, "RA"), "d1;d2");
  EXPECT_EQ(Option(applied, "RP"), "8080");
  EXPECT_EQ(Option(applied, "CR"), "3");  // raised to the package's
  EXPECT_EQ(Option(applied, "RM"), "2.000000");

  std::string defaultServers, userQuery;
  bool savedDefaults = false;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    defaultServers = Option(working, "RA");
    userQuery = Option(working, "UQ");
    working.Find("RH")->SetFromText(L"5000", AuthCfg::kEditor);
    savedDefaults = workflow.SaveDefaultConfig();
    return IDOK;
  };
  EditDefaultConfigWorkflow editDefaults(nullptr);

  EXPECT_TRUE(editDefaults.Execute());

  EXPECT_EQ(defaultServers, "d1;d2");
  EXPECT_EQ(userQuery, "cn=%1");
  EXPECT_TRUE(savedDefaults);
  EXPECT_EQ(ReadTextFile(defaults), "CS[2] CR[2] RA[d1;d2] RP[8080] UQ[cn=%1] RH[5000] ");
  EXPECT_FALSE(PathExists(defaults + ".unreadable-1"));  // it was read: nothing to keep
  EXPECT_TRUE(log.Contains("WARNING: Option 'RM' in " + defaults + " cannot take the value '-1e999'")) << log.Text();
}

// A default configuration that cannot be read is kept beside itself, under a name no earlier
// kept copy has, before the first save writes over it; one that cannot be kept is not written.
TEST_F(WorkflowTest, AnUnreadableDefaultConfigurationIsKeptBeforeItIsWrittenOver) {
  const std::string defaults = paths.dataRoot + "\\Idagent-default.cfg";
  // An edit of the default configuration that sets RA and saves, as it is expected to or not.
  auto saveDefaults = [&](bool expected) {
    std::string port;
    bool saved = false;
    g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
      port = Option(working, "RP");
      working.Find("RA")->SetFromText(L"10.0.0.9", AuthCfg::kEditor);
      saved = workflow.SaveDefaultConfig();
      return IDOK;
    };
    EditDefaultConfigWorkflow workflow(nullptr);
    workflow.Execute();
    g_editorAction = nullptr;  // it holds this call's locals
    EXPECT_EQ(port, "139");  // the built-in defaults
    EXPECT_EQ(saved, expected);
  };
  const std::string garbled = "CS[2] CR[5] RA[10.0.0.1] RP[140] LD[3";
  WriteTextFile(defaults, garbled);
  saveDefaults(true);
  EXPECT_EQ(ReadTextFile(defaults + ".unreadable-1"), garbled);
  EXPECT_EQ(ReadTextFile(defaults), "CS[2] CR[0] RA[10.0.0.9] ");
  EXPECT_TRUE(log.Contains("WARNING: " + defaults + " cannot be read as a configuration; before it is written over "
                           "it is kept as " + defaults + ".unreadable-1")) << log.Text();

  // A second garbled file goes beside the first, which stays as it was.
  WriteTextFile(defaults, "\x01\x02 binary");
  saveDefaults(true);
  EXPECT_EQ(ReadTextFile(defaults + ".unreadable-1"), garbled);
  EXPECT_EQ(ReadTextFile(defaults + ".unreadable-2"), "\x01\x02 binary");
  // Saving again over the file just written keeps nothing more; neither does an empty file.
  saveDefaults(true);
  WriteTextFile(defaults, "");
  saveDefaults(true);
  EXPECT_FALSE(PathExists(defaults + ".unreadable-3"));

  // A file no one may read or move just now can be neither kept nor written over.
  WriteTextFile(defaults, garbled);
  {
    const HandleHolder held(CreateFileA(defaults.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.Valid());
    log.Clear();
    saveDefaults(false);
    EXPECT_TRUE(log.Contains("ERROR: " + defaults + " cannot be read and could not be kept beside itself (error "))
        << log.Text();
  }
  EXPECT_EQ(ReadTextFile(defaults), garbled);
  EXPECT_FALSE(PathExists(defaults + ".unreadable-3"));
}

TEST_F(WorkflowTest, EditDefaultsStartsFromBuiltInDefaultsWithoutAFile) {
  const std::string file = paths.dataRoot + "\\Idagent-default.cfg";
  std::string sourceFolder;
  size_t options = 0, baselineOptions = 0;
  bool saved = false;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    sourceFolder = workflow.SourceFolder();
    options = working.Size();
    baselineOptions = workflow.Baseline().Size();
    working.Find("RP")->SetFromText(L"200", AuthCfg::kEditor);
    saved = workflow.SaveDefaultConfig();
    return IDOK;
  };
  EditDefaultConfigWorkflow first(nullptr);

  EXPECT_TRUE(first.Execute());

  EXPECT_EQ(sourceFolder, file);
  EXPECT_EQ(options, 23u);
  EXPECT_EQ(baselineOptions, 23u);
  EXPECT_TRUE(saved);
  EXPECT_NE(log.Text().find("No default configuration " + file + " yet: starting from the built-in defaults"),
            std::string::npos);
  EXPECT_EQ(ReadTextFile(file), "CS[2] CR[0] RP[200] ");

  std::string port;
  g_editorAction = [&port](MaintWorkflow_base&, CfgSet& working) {
    port = Option(working, "RP");
    return IDCANCEL;
  };
  EditDefaultConfigWorkflow second(nullptr);

  EXPECT_FALSE(second.Execute());

  EXPECT_EQ(port, "200");
  EXPECT_NE(log.Text().find("Operation " + second.OperationId() + " canceled by user"), std::string::npos);
}

TEST_F(WorkflowTest, DefaultsRaiseAnEditedPackagesRevision) {
  const std::string file = paths.dataRoot + "\\Idagent-default.cfg";
  EditPackageWorkflow edit(nullptr);
  edit.Baseline().ResetToDefaults();
  SetRevision(edit.Baseline(), 8);
  for (const auto& [defaults, expected] : std::vector<std::pair<std::string, std::string>>{{"3", "8"}, {"12", "12"}}) {
    WriteTextFile(file, "CS[2] CR[" + defaults + "] RA[d] ");
    CfgSet target;
    ASSERT_TRUE(edit.LoadDefaultConfig(target));
    EXPECT_EQ(Option(target, "CR"), expected);
    EXPECT_EQ(Option(target, "RA"), "d");
  }
  NewPackageWorkflow other(nullptr);
  other.Baseline().ResetToDefaults();
  SetRevision(other.Baseline(), 8);
  CfgSet target;
  ASSERT_TRUE(other.LoadDefaultConfig(target));
  EXPECT_EQ(Option(target, "CR"), "12");

  DeleteFileA(file.c_str());
  CfgSet untouched;
  EXPECT_FALSE(edit.LoadDefaultConfig(untouched));
  EXPECT_TRUE(untouched.Empty());
  EXPECT_NE(log.Text().find("Load Defaults Configuration file failed : "), std::string::npos);
}

// The scripts run from Temp and its assembly folders as this user. The folders the tool makes
// for them are this user's, SYSTEM's and Administrators' alone (an edit makes Temp before its
// script can; an assembly folder a script makes inherits Temp's list on Windows, which Wine
// does not show); an operation in an existing Temp that others may write to is warned of
// before it runs, and runs.
TEST_F(WorkflowTest, FoldersTheScriptsRunFromArePrivateAndAnOpenTempIsWarnedOf) {
  NewPackageWorkflow unprepared(nullptr);
  unprepared.Working().ResetToDefaults();
  EXPECT_FALSE(unprepared.SavePackage(-1, false));  // no script in the assembly folder it made
  ExpectPrivateFolder(paths.tempFolder);
  ExpectPrivateFolder(paths.tempFolder + "\\PackAsm-" + unprepared.OperationId());
  ASSERT_TRUE(RunHostScript(ScratchDir(), "rm -rf '" + HostPath(paths.tempFolder) + "'"));
  log.Clear();

  // Temp gone: the folders a new package's save runs in are private.
  driver.When(IDD_PICK_PROTOTYPE_VERSION, [](DialogActions& ui) { ui.PressOK(); });
  bool saved = false;
  FolderAccess tempWhileSaving, packagesWhileSaving;
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
    working.Find("RA")->SetFromText(L"10.0.0.1", AuthCfg::kEditor);
    saved = workflow.SavePackage(-1, false);
    tempWhileSaving = AccessNow(paths.tempFolder);
    packagesWhileSaving = AccessNow(paths.packagesFolder);
    return IDCANCEL;
  };
  NewPackageWorkflow made(nullptr);

  ASSERT_TRUE(made.Execute());

  EXPECT_TRUE(saved);
  ExpectPrivate(tempWhileSaving);
  ExpectPrivate(packagesWhileSaving);
  EXPECT_EQ(log.Text().find("WARNING"), std::string::npos) << log.Text();

  // Temp gone again: an edit makes it before its script runs.
  ASSERT_TRUE(RunHostScript(ScratchDir(), "rm -rf '" + HostPath(paths.tempFolder) + "'"));
  PickNewPackage1();
  FolderAccess tempWhileEditing;
  g_editorAction = [&](MaintWorkflow_base&, CfgSet&) {
    tempWhileEditing = AccessNow(paths.tempFolder);
    return IDOK;
  };
  EditPackageWorkflow edited(nullptr);

  EXPECT_TRUE(edited.Execute());

  ExpectPrivate(tempWhileEditing);

  // A Temp open to everyone is warned of, and the edit still runs.
  ASSERT_TRUE(SetHostMode(paths.tempFolder, "0777"));
  log.Clear();
  PickNewPackage1();
  g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet&) { return workflow.SavePackage(-1, false) ? IDOK : IDCANCEL; };
  EditPackageWorkflow open(nullptr);

  EXPECT_TRUE(open.Execute());

  ExpectInOrder(log.Text(), {"Starting edit package operation with ID " + open.OperationId() + "\r\n",
                             "WARNING: Other accounts may write to " + paths.tempFolder +
                                 " (Everyone (S-1-1-0)); the package scripts run from there could be changed by them\r\n",
                             "Edit-Package=000", "Save-Package=000", "(edit package) succeeded."});
}

// Every folder a script runs from or a configuration is taken from, when others may write to
// it, is named before the operation's script runs; the operation still runs.
TEST_F(WorkflowTest, FoldersOthersMayWriteAreNamedBeforeTheScriptsRun) {
  const std::string package = MakePackage("10.0.0.1");
  const std::string version = paths.prototypesFolder + "\\2.1";
  const struct {
    std::string folder;
    const char* what;
    bool edit;  // else a new package
  } cases[] = {{paths.dataRoot, "the default configuration read from there", true},
               {paths.packagesFolder, "the packages kept there", true},
               {package, "the script and configuration taken from there", true},
               {paths.prototypesFolder, "the prototype scripts run from there", false},
               {version, "the script run from there", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    log.Clear();
    OpenToEveryone open(c.folder);
    ASSERT_TRUE(open.Opened());
    g_editorAction = [](MaintWorkflow_base&, CfgSet&) { return IDCANCEL; };
    std::unique_ptr<MaintWorkflow_base> workflow;
    if (c.edit) {
      PickNewPackage1();
      workflow = std::make_unique<EditPackageWorkflow>(nullptr);
    } else {
      driver.When(IDD_PICK_PROTOTYPE_VERSION, [](DialogActions& ui) { ui.PressOK(); });
      workflow = std::make_unique<NewPackageWorkflow>(nullptr);
    }
    workflow->Execute();
    const std::string script =
        c.edit ? package + "\\Edit-Package.cmd" : version + "\\Create-Package.cmd";
    ExpectInOrder(
        log.Text(),
        {"WARNING: Other accounts may write to " + c.folder + " (Everyone (S-1-1-0)); " + c.what +
             " could be changed by them\r\n",
         "Executing script " + script, c.edit ? "Edit-Package=000" : "Create-Package=000"});
  }
}

TEST_F(WorkflowTest, NextNewPackagePathSkipsExistingFolders) {
  NewPackageWorkflow workflow(nullptr);
  CreatePath(paths.packagesFolder + "\\New Package 2\\");
  WriteTextFile(paths.packagesFolder + "\\New Package 1", "a file does not count");
  EXPECT_EQ(workflow.NextNewPackagePath(), paths.packagesFolder + "\\New Package 1");
  DeleteFileA((paths.packagesFolder + "\\New Package 1").c_str());
  CreatePath(paths.packagesFolder + "\\New Package 1\\");
  EXPECT_EQ(workflow.NextNewPackagePath(), paths.packagesFolder + "\\New Package 3");
}

TEST_F(WorkflowTest, SaveRefusesTargetsOutsidePackagesAndAMissingScript) {
  NewPackageWorkflow workflow(nullptr);
  workflow.Working().ResetToDefaults();
  workflow.Baseline().ResetToDefaults();
  EXPECT_FALSE(workflow.SavePackage(-1, false));  // no assembly script yet
  const std::string assembly = paths.tempFolder + "\\PackAsm-" + workflow.OperationId();
  WriteTextFile(assembly + "\\Save-Package.cmd", "@echo Save-Package=000\r\n");
  for (const std::string& target : {paths.tempFolder + "\\x", paths.packagesFolder, paths.packagesFolder + "\\a\\b",
                                    paths.packagesFolder + "\\..\\Temp", std::string("C:\\x")}) {
    workflow.SetPackagePath(target);
    EXPECT_FALSE(workflow.SavePackage(-1, false)) << target;
  }
  EXPECT_TRUE(Scripts().empty());
  EXPECT_NE(log.Text().find("is not a package folder directly under " + paths.packagesFolder), std::string::npos);
  EXPECT_NE(log.Text().find("ERROR: Script " + assembly + "\\Save-Package.cmd was not found"), std::string::npos);
}

// The view writer's self-test writes the view of its example set to K:, in text mode: a row
// for each option read (also one at its default value), none for CS or untouched options.
TEST(CfgViewSelfTest, WritesTheExampleViewOnDriveK) {
  TestDriveK drive;
  ASSERT_TRUE(drive.Mapped());
  EXPECT_FALSE(CfgViewSelfTest());  // no folder for it yet
  for (const char* folder : {"K:\\Windows", "K:\\Windows\\Test", "K:\\Windows\\Test\\cfgview"})
    ASSERT_TRUE(CreateDirectoryA(folder, nullptr)) << folder;
  ASSERT_TRUE(CfgViewSelfTest());
  const std::string view = ReadTextFile("K:\\Windows\\Test\\cfgview\\Cfg-View.html");
  EXPECT_EQ(view.rfind("<!DOCTYPE html PUBLIC '-//W3C//DTD XHTML 1.0 Transitional//EN' ", 0), 0u) << view;
  for (const char* row : {"<tr><td>CR</td><td>7</td>", "<tr><td>RA</td><td>10.0.0.1;appliance.example:8080</td>",
                          "<tr><td>RP</td><td>139</td><td>Server host port number.</td></tr>\r\n",
                          "<tr><td>LD</td><td>1</td>", "<tr><td>RH</td><td>30000</td>"})
    EXPECT_NE(view.find(row), std::string::npos) << row;
  EXPECT_EQ(view.find("<td>CS</td>"), std::string::npos);
  EXPECT_EQ(view.find("<td>WI</td>"), std::string::npos);
  EXPECT_EQ(view.substr(view.size() - 16), "</body></html>\r\n");
}

TEST(OperationTypeName, Names) {
  EXPECT_STREQ(OperationTypeName(1), "new package");
  EXPECT_STREQ(OperationTypeName(2), "edit package");
  EXPECT_STREQ(OperationTypeName(3), "edit default configuration");
  EXPECT_STREQ(OperationTypeName(0), "<unknown operation>");
  EXPECT_STREQ(OperationTypeName(4), "<unknown operation>");
}

}  // namespace
