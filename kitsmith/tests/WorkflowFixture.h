// What the tests of package operations share: a stand-in for the package dialog, a fixture
// that makes and edits packages through the real scripts, and readers of what they leave.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "options/AuthCfg.h"
#include "options/CfgFile.h"
#include "packages/ConExec.h"
#include "packages/DataFolders.h"
#include "DialogDriver.h"
#include "KitTestSupport.h"
#include "packages/MaintScriptExec.h"
#include "packages/MaintWorkflow.h"
#include "packages/PackageBackup.h"
#include "dialogs/PackageDialogs.h"
#include "ScriptedPlatform.h"
#include "WinSupport.h"

// What the package dialog would do, as the test says.
inline std::function<INT_PTR(MaintWorkflow_base&, CfgSet&)> g_editorAction;

class StandInEditor : public PackageEditor {
 public:
  StandInEditor(MaintWorkflow_base& workflow, CfgSet& working) : workflow_(workflow), working_(working) {}
  INT_PTR DoModal() override { return g_editorAction ? g_editorAction(workflow_, working_) : IDCANCEL; }

 private:
  MaintWorkflow_base& workflow_;
  CfgSet& working_;
};

inline std::unique_ptr<PackageEditor> MakeStandInEditor(HWND, MaintWorkflow_base& workflow, CfgSet& working) {
  return std::make_unique<StandInEditor>(workflow, working);
}

inline std::string Option(const CfgSet& set, const char* id) { return Narrow(set.TextById(id)); }

class WorkflowTest : public testing::Test {
 protected:
  void SetUp() override {
    previousFactory_ = MaintWorkflow_base::InstallEditorFactory(&MakeStandInEditor);
    g_editorAction = nullptr;
    DataRootEnvironment::Empty();
    runsSeen_ = platform.ProcessRuns().size();
  }
  void TearDown() override {
    // The log tells why a save failed on a machine where the failure cannot be rerun.
    if (HasFailure()) std::cout << "The operation log:\n" << log.Text() << "\n";
    g_editorAction = nullptr;
    MaintWorkflow_base::InstallEditorFactory(previousFactory_);
  }

  // A new package saved once with RA set, through the real scripts.
  std::string MakePackage(const std::string& servers) {
    driver.When(IDD_PICK_PROTOTYPE_VERSION, [](DialogActions& ui) { ui.PressOK(); });
    bool saved = false;
    g_editorAction = [&](MaintWorkflow_base& workflow, CfgSet& working) {
      working.Find("RA")->SetFromText(Widen(servers), AuthCfg::kEditor);
      saved = workflow.SavePackage(-1, false);
      return IDCANCEL;
    };
    NewPackageWorkflow workflow(nullptr);
    EXPECT_TRUE(workflow.Execute() && saved) << log.Text();
    g_editorAction = nullptr;
    log.Clear();
    runsSeen_ = platform.ProcessRuns().size();
    return workflow.PackagePath();
  }

  // The package chooser of the next edit picks the package MakePackage made.
  void PickNewPackage1() {
    driver.When(IDD_PACKAGE_SAVE_OPEN, [](DialogActions& ui) {
      ui.PickListItem(IDC_PACKAGE_LIST, "New Package 1");
      ui.PressOK();
    });
  }

  // An edit of New Package 1 that saves it with these servers (and a revision, -1: the next).
  bool EditAndSave(const wchar_t* servers, int revision = -1) {
    PickNewPackage1();
    g_editorAction = [servers, revision](MaintWorkflow_base& workflow, CfgSet& working) {
      working.Find("RA")->SetFromText(servers, AuthCfg::kEditor);
      return workflow.SavePackage(revision, false) ? IDOK : IDCANCEL;
    };
    EditPackageWorkflow edit(nullptr);
    return edit.Execute();
  }

  // An edit of New Package 1 that is refused before its script runs, in a box holding boxPart.
  void ExpectEditRefused(const std::string& boxPart) {
    platform.ExpectBox(IDOK, boxPart);
    PickNewPackage1();
    bool opened = false;
    g_editorAction = [&opened](MaintWorkflow_base&, CfgSet&) {
      opened = true;
      return IDCANCEL;
    };
    const int edits = Count("Edit-Package");
    EditPackageWorkflow refused(nullptr);
    EXPECT_FALSE(refused.Execute());
    EXPECT_FALSE(opened) << "the package dialog opened";
    EXPECT_EQ(Count("Edit-Package"), edits);
  }

  const DataPaths& paths = DataPaths::Get();
  ScriptedPlatform platform;
  DialogDriver driver;
  LogCapture log;

  // The names of the package scripts run (for real) since the last mark, in order.
  std::vector<std::string> Scripts() const {
    std::vector<std::string> names;
    for (size_t i = runsSeen_; i < platform.ProcessRuns().size(); ++i) {
      const std::string& line = platform.ProcessRuns()[i].commandLine;
      const std::string start = "/C \"\"";
      if (line.rfind(start, 0) != 0) continue;
      const std::string script = line.substr(start.size(), line.find('"', start.size()) - start.size());
      names.push_back(script.substr(script.rfind('\\') + 1));
    }
    return names;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& s : Scripts()) n += s.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  size_t runsSeen_ = 0;
  PackageEditorFactory previousFactory_ = nullptr;
};

// What earlier saves left in Temp: backups, their records and half copies.
inline std::vector<std::string> BackupsLeft(const std::string& temp) { return NamesIn(temp, "PackBak-"); }

// Every file below the folder with its bytes, in one text.
inline std::string TreeText(const std::string& folder, const std::string& prefix = "") {
  std::string text;
  // No package path (an operation that failed): its "\\*" would be the whole drive.
  if (folder.empty()) {
    ADD_FAILURE() << "no folder to read";
    return text;
  }
  WIN32_FIND_DATAA entry = {};
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return text;
  std::vector<std::string> names;
  do
    if (strcmp(entry.cFileName, ".") && strcmp(entry.cFileName, "..")) names.push_back(entry.cFileName);
  while (FindNextFileA(find, &entry));
  FindClose(find);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + "\\" + name;
    text += IsDirectory(path) ? TreeText(path, prefix + name + "\\")
                              : prefix + name + ": " + ReadTextFile(path) + "\n";
  }
  return text;
}
