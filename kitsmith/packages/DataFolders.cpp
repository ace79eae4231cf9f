/*
 * Works out where the tool keeps its data and makes, checks and removes folders there. DataPaths
 * is built once on first use: the program folder and its prototypes from the running program's
 * path, and the data root from a machine registry value, else from the user's AppData, else a
 * fixed folder, with Temp and Packages below it. Folders are created private to the user, and
 * removals refuse drive and share roots and the four data folders themselves. Removals take links
 * away without entering them. FolderInfo and FileInfo describe one path, and WarnIfOthersMayWrite
 * logs when other accounts could change a folder.
 */
#include "packages/DataFolders.h"

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "support/KitHolders.h"
#include "support/KitUtilities.h"
#include "logpane/LogPane.h"
#include "support/StringSplitter.h"
#include "WinSupport.h"

namespace {

// Added to programFolder: a program at C:\Kit\kit.exe gives C:\Kit\PackagePrototypes.
constexpr char kPrototypesName[] = "\\PackagePrototypes";
// Value read under kToolRegistryKey in HKEY_LOCAL_MACHINE; when it holds text, it replaces the
// AppData data root.
constexpr char kDataRootValue[] = "KitsmithDataRoot";
constexpr char kAppDataSubFolder[] = "\\Qel Security\\Identra Deployment Kit";
// Used only when the AppData folder cannot be had.
constexpr char kFallbackDataRoot[] = "c:\\temp";

// The text begins with a space, so callers can append it to their own words.
std::string FindFailed(const std::string& folder) { return " Find files in " + folder + " failed"; }

bool IsDots(const char* name) { return std::string(name) == "." || std::string(name) == ".."; }
bool IsFolderEntry(const WIN32_FIND_DATAA& data) { return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
// Junctions and directory links: removed themselves, never entered.
bool IsLinkEntry(const WIN32_FIND_DATAA& data) { return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Takes off one trailing backslash only: "C:\Data\" gives "C:\Data".
std::string WithoutTrailingSeparator(std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

// Callers pass NormalisedFolder output, which has no trailing backslash past "C:\". "C:" and "C:\"
// are roots; "\\srv" and "\\srv\share" are roots, "\\srv\share\x" is not.
bool IsRoot(const std::string& full) {
  if (full.size() <= 3 && full.size() >= 2 && full[1] == ':') return true;
  if (full.rfind("\\\\", 0) == 0) {
    // \\server\share with nothing below it.
    const size_t server = full.find('\\', 2);
    return server == std::string::npos || full.find('\\', server + 1) == std::string::npos;
  }
  return false;
}

// Removes a junction or directory link itself, opened as the link, never what it points at.
// (Wine cannot take a host link away: it stays, and so does its target.)
bool RemoveLink(const std::string& path) {
  // DELETE access with FILE_FLAG_OPEN_REPARSE_POINT opens the link rather than its target; backup
  // semantics are needed to open a directory at all.
  HandleHolder link(CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // Marks the link for deletion; it goes when the handle is closed at the end of this scope.
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return link.Valid() &&
         SetFileInformationByHandle(link.Get(), FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

// What a removal managed to take away, reported by FolderRemover.
struct RemovalCounts {
  int folders = 0;
  int files = 0;
};

// Makes a read-only file or folder (not a link) writable, when it is to go.
void LetGo(const std::string& path, DWORD attributes, FolderRemover::ReadOnly readOnly) {
  // Only under kGoes; a read-only link keeps its flag, because clearing it could act on the
  // target.
  if (readOnly == FolderRemover::ReadOnly::kGoes && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

// Removes everything inside folder; false when the folder cannot be searched.
bool RemoveInside(const std::string& folder, RemovalCounts& counts,
                  FolderRemover::ReadOnly readOnly = FolderRemover::ReadOnly::kStays) {
  FindHolder find(EnsureTrailingChar(folder, '\\') + "*.*");
  if (!find.Valid()) return false;
  do {
    const std::string child = EnsureTrailingChar(folder, '\\') + find.data.cFileName;
    if (IsFolderEntry(find.data) && IsDots(find.data.cFileName)) continue;
    // Read-only entries would make DeleteFileA and RemoveDirectoryA fail.
    LetGo(child, find.data.dwFileAttributes, readOnly);
    if (!IsFolderEntry(find.data)) {
      // A file that will not go is passed over; only removals that succeed are counted.
      if (DeleteFileA(child.c_str())) ++counts.files;
      continue;
    }
    // A real folder is emptied first, whatever its own search returns, and then removed;
    // RemoveDirectoryA fails if anything stayed inside.
    if (IsLinkEntry(find.data) ? RemoveLink(child)
                               : (RemoveInside(child, counts, readOnly), RemoveDirectoryA(child.c_str())))
      ++counts.folders;
  } while (find.Next());
  // True even when some entries stayed: only a folder that cannot be searched counts as a failure.
  return true;
}

}  // namespace

DataPaths::DataPaths() {
  char path[MAX_PATH + 1] = {};
  const DWORD got = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A failed call returns 0 and leaves programPath empty, and with it programFolder and
  // prototypesFolder.
  programPath.assign(path, got <= MAX_PATH ? got : 0);
  const size_t slash = programPath.rfind('\\');
  // Without a backslash both folders stay empty; IsProtectedFolder skips empty entries.
  if (slash != std::string::npos) {
    programFolder = programPath.substr(0, slash);
    prototypesFolder = programFolder + kPrototypesName;
  }

  const RegistryText root = RegistryString(HKEY_LOCAL_MACHINE, kToolRegistryKey, kDataRootValue);
  if (!root.text.empty()) {
    dataRoot = root.text;
    LogLine() << "WARNING:  Using DataRoot path defined by local AuthToolDataRoot registry:" << dataRoot;
  } else {
    char appData[MAX_PATH + 1] = {};
    const HRESULT hr = SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
    if (SUCCEEDED(hr)) {
      dataRoot = std::string(appData) + kAppDataSubFolder;
    } else {
      LogLine() << "ERROR retrieving local AppData folder from Windows: " << static_cast<long>(hr);
      dataRoot = kFallbackDataRoot;
    }
  }
  // Derived from dataRoot, so a registry override moves Temp and Packages with it.
  tempFolder = dataRoot + "\\Temp";
  packagesFolder = dataRoot + "\\Packages";
}

void DataPaths::WarnOfOpenFolders() const {
  WarnIfOthersMayWrite(dataRoot, "the default configuration read from there");
  WarnIfOthersMayWrite(tempFolder, "the package scripts run from there");
  WarnIfOthersMayWrite(packagesFolder, "the packages kept there");
  WarnIfOthersMayWrite(prototypesFolder, "the prototype scripts run from there");
}

// A function-local static: it is built on the first call, and the log lines of the constructor are
// written then.
const DataPaths& DataPaths::Get() {
  static const DataPaths paths;
  return paths;
}

RegistryText RegistryString(HKEY root, const char* subKey, const char* valueName, const char* defaultText) {
  const RegTextResult value = RegValueText(root, subKey, valueName);
  RegistryText result;
  result.keyOpened = value.keyOpened;
  result.found = value.valueRead;
  // A value that was read but cannot be converted counts as not found, so the default below
  // applies.
  if (value.valueRead && !AcpFromWide(value.text, result.text)) {
    // Dropping or replacing the characters would name another folder, which the tool creates and empties.
    LogLine() << "ERROR: Registry value " << (valueName ? valueName : "") << " holds characters outside the system code page; not used";
    result.found = false;
    result.text.clear();
  }
  if (!result.found && defaultText)
    result.text = defaultText;
  return result;
}

int32_t RegistryInt(HKEY root, const char* subKey, const char* valueName) {
  DWORD number = 0;
  DWORD size = sizeof(number);
  // A DWORD value is used as it is, and its bits are reinterpreted: 0xFFFFFFFF gives -1.
  if (RegGetValueA(root, subKey, valueName, RRF_RT_REG_DWORD, nullptr, &number, &size) == ERROR_SUCCESS)
    return static_cast<int32_t>(number);
  const std::string text = RegistryString(root, subKey, valueName).text;
  int value = 0;
  // Text values are parsed after leading spaces: "  42abc" gives 42. "abc", a missing value and a
  // real 0 all give 0.
  if (text.empty() || std::sscanf(text.c_str(), " %d", &value) != 1) return 0;
  return value;
}

bool CreatePath(const std::string& path) {
  if (path.empty()) return false;
  // A network path needs both the server and the share before its levels.
  if (path.rfind("\\\\", 0) == 0) {
    const size_t server = path.find('\\', 2);
    if (server == std::string::npos || path.find('\\', server + 1) == std::string::npos) return false;
  }
  // Package scripts run from these folders as this user: nobody else may change them.
  PrivateSecurity security(FILE_ALL_ACCESS, true);
  return security.Attributes() && CreateDirectoryPath(WideFromAcp(path), security.Attributes());
}

std::string NormalisedFolder(const std::string& path) {
  char full[MAX_PATH * 4] = {};
  const DWORD got = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
  // GetFullPathNameA returns the size it needs when the buffer is too small, and 0 on failure;
  // either way the path is kept as it was given.
  std::string text = got > 0 && got < sizeof(full) ? full : path;
  while (text.size() > 3 && text.back() == '\\') text.pop_back();
  return text;
}

// Compares case-insensitively against the folder with a backslash added. Given the folder
// "C:\Data", the path "C:\Data\Temp" and "C:\Data" itself are inside it, but "C:\Database" is not.
bool IsInsideFolder(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  const std::string inner = NormalisedFolder(path);
  const std::string outer = EnsureTrailingChar(NormalisedFolder(folder), '\\');
  return _stricmp((inner + "\\").c_str(), outer.c_str()) == 0 ||
         (inner.size() > outer.size() && _stricmp(inner.substr(0, outer.size()).c_str(), outer.c_str()) == 0);
}

// An empty path, any root and the four data folders themselves are protected; folders below them
// are not.
bool IsProtectedFolder(const std::string& path) {
  if (path.empty()) return true;
  const std::string full = NormalisedFolder(path);
  if (IsRoot(full)) return true;
  const DataPaths& paths = DataPaths::Get();
  for (const std::string* kept : {&paths.dataRoot, &paths.tempFolder, &paths.packagesFolder, &paths.prototypesFolder})
    if (!kept->empty() && _stricmp(full.c_str(), NormalisedFolder(*kept).c_str()) == 0) return true;
  return false;
}

FolderInfo::FolderInfo(const std::string& path) : path_(path) { Refresh(); }

// Every flag is reset first, so a missing path reads as not existing; name_ is set only when the
// path is a folder.
void FolderInfo::Refresh() {
  subFolders_.clear();
  exists_ = isFolder_ = readOnly_ = false;
  if (path_.empty()) return;
  const std::string bare = WithoutTrailingSeparator(path_);
  const DWORD attributes = GetFileAttributesA(bare.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  exists_ = true;
  isFolder_ = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  readOnly_ = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (!isFolder_) return;
  const size_t slash = bare.rfind('\\');
  name_ = slash == std::string::npos ? bare : bare.substr(slash + 1);
  ListSubFolders();
}

// Lists only the names of direct subfolders; a failed search leaves the list empty and sets
// message_.
bool FolderInfo::ListSubFolders() {
  subFolders_.clear();
  if (!ExistsAsFolder()) return false;
  const std::string folder = EnsureTrailingChar(path_, '\\');
  FindHolder find(folder + "*.*");
  if (!find.Valid()) {
    message_ = FindFailed(folder);
    return false;
  }
  do {
    if (IsFolderEntry(find.data) && !IsDots(find.data.cFileName)) subFolders_.push_back(find.data.cFileName);
  } while (find.Next());
  return true;
}

bool FolderInfo::Ensure() {
  message_.clear();
  if (path_.empty()) {
    message_ = "No Folder Path";
    return false;
  }
  // Relies on exists_ from the last Refresh; nothing is checked again here.
  if (exists_) return true;
  if (!Create()) return false;
  exists_ = isFolder_ = true;
  readOnly_ = false;
  ListSubFolders();
  return true;
}

bool FolderInfo::Create() {
  message_.clear();
  // A path without kDriveMarker is refused before any folder is made.
  if (path_.find(kDriveMarker) == std::string::npos) {
    message_ = path_ + " is a not legal full path for Windows";
    return false;
  }
  return CreatePath(EnsureTrailingChar(path_, '\\'));
}

// Fails only for a protected folder or one that cannot be searched; entries that will not go do
// not make it fail.
bool FolderInfo::DeleteContents(const std::string& folder) {
  if (IsProtectedFolder(folder)) {
    message_ = "Refusing to delete the contents of " + folder;
    return false;
  }
  RemovalCounts ignored;
  if (!RemoveInside(folder, ignored)) {
    message_ = FindFailed(EnsureTrailingChar(folder, '\\'));
    return false;
  }
  return true;
}

bool FolderInfo::Delete() {
  // A folder that is not there counts as deleted.
  if (!ExistsAsFolder()) return true;
  // RemoveDirectoryA fails when anything inside stayed, and the flags are then kept.
  if (!DeleteContents(path_) || !RemoveDirectoryA(WithoutTrailingSeparator(path_).c_str())) return false;
  exists_ = isFolder_ = false;
  subFolders_.clear();
  return true;
}

bool FolderInfo::Empty() {
  if (!ExistsAsFolder()) return false;
  const bool emptied = DeleteContents(path_);
  // The list is cleared even when emptying failed, so it may no longer match the disk.
  subFolders_.clear();
  return emptied;
}

bool FolderInfo::CopySubFolders(std::vector<std::string>& names) const {
  names = subFolders_;
  return !names.empty();
}

bool IsLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

FolderRemover::FolderRemover(const std::string& path, ReadOnly readOnly) {
  // A protected path is left alone, and nothing is counted.
  if (IsProtectedFolder(path)) return;
  RemovalCounts counts;
  const std::string bare = WithoutTrailingSeparator(path);
  // A link asked for is taken away itself: what it points at may lie outside the data folder.
  if (IsLink(bare)) {
    if (RemoveLink(bare)) ++counts.folders;
  } else {
    // Under kGoes the top folder's own read-only flag is cleared too.
    LetGo(bare, GetFileAttributesA(bare.c_str()), readOnly);
    RemoveInside(path, counts, readOnly);
    if (RemoveDirectoryA(bare.c_str())) ++counts.folders;
  }
  foldersRemoved = counts.folders;
  filesRemoved = counts.files;
}

FileInfo::FileInfo(const std::string& path) : path(path) {
  // FindFirstFileA on the path: the entry found describes the path itself.
  FindHolder find(path);
  if (!find.Valid()) return;
  exists = true;
  name = find.data.cFileName;
  // Holds only the low 32 bits of the size.
  size = find.data.nFileSizeLow;
  // Joins the two FILETIME halves into one 64-bit count.
  creationTime = static_cast<uint64_t>(find.data.ftCreationTime.dwHighDateTime) << 32 |
                 find.data.ftCreationTime.dwLowDateTime;
  readOnly = (find.data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (IsFolderEntry(find.data)) {
    isFolder = true;
    isDots = IsDots(find.data.cFileName);
    folder = path;
  } else {
    const size_t slash = path.rfind('\\');
    if (slash != std::string::npos) folder = path.substr(0, slash);
  }
}

std::string FileInfo::FullPath() const { return folder + kPathSeparator + name; }

// A missing path is not a directory.
bool IsDirectory(const std::string& path) { return FileInfo(path).isFolder; }

OtherWriters OthersWhoMayWrite(const std::string& path) {
  OtherWriters others;
  std::vector<std::wstring> accounts;
  others.known = OtherAccountsThatMayWrite(WideFromAcp(path), accounts);
  for (const std::wstring& account : accounts) {
    std::string name;
    // A name outside the code page is narrowed anyway, so the warning still names the account.
    if (!AcpFromWide(account, name)) name = Narrow(account);
    others.names += (others.names.empty() ? "" : ", ") + name;
  }
  return others;
}

void WarnIfOthersMayWrite(const std::string& folder, const std::string& what) {
  if (!IsDirectory(folder)) return;  // the tool makes it private when it makes it
  const OtherWriters others = OthersWhoMayWrite(folder);
  // A missing folder gives no warning. Unknown writers give one warning, named writers give
  // another, and no other writers give nothing.
  if (!others.known)
    LogLine() << "WARNING: Could not read who may write to " << folder << "; " << what
              << " could be changed by another account";
  else if (!others.names.empty())
    LogLine() << "WARNING: Other accounts may write to " << folder << " (" << others.names << "); "
              << what << " could be changed by them";
}

bool FolderIsEmpty(const std::string& path) {
  FindHolder find(EnsureTrailingChar(path, '\\') + "*.*");
  // A folder that cannot be searched may hold anything: saving into it needs the question.
  if (!find.Valid()) return false;
  do {
    // Any entry other than "." and ".." makes the folder not empty.
    if (!IsDots(find.data.cFileName)) return false;
  } while (find.Next());
  return true;
}
