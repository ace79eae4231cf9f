/*
 * These tests cover the identity merge rules, the text dump and CRC of identity records, and
 * UserIdentification end to end. The fixture wires a scripted directory, WMI and name API into a
 * TestPlatform and routes the service end to RecordExit. Each test arranges answers, builds a
 * UserIdentification and reads its current and previous identity, the captured traces and the exit
 * counters. Threaded tests cover the worker's apartment, shutdown, a stuck worker and concurrent
 * identification. One test reruns this binary as a child to see the real end in service mode, and
 * the last uses the real sources.
 */
#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/AppShutdown.h"
#include "platform/ServiceMode.h"
#include "identity/IdentInfoAD.h"
#include "identity/IdentInfoOSNative.h"
#include "identity/IdentInfoWMI.h"
#include "identity/UserIdentification.h"
#include "support/Logging.h"
#include "TestPlatform.h"
#include "TestSupport.h"

namespace {

// The tests run on the main thread, which acts as the agent's main-loop thread.
class ComEnvironment : public ::testing::Environment {
 public:
  // The environment enters the multithreaded apartment once, before the first test, and leaves it
  // after the last, so sources queried on the main thread run in that apartment.
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override { CoUninitialize(); }
};
// gtest takes ownership of the environment; registering it during static initialisation makes it
// apply to every test in the binary.
const auto* const g_com = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

// This is the default bind result, so the directory stays unreachable until a test sets bind to
// S_OK; the same code appears in the session's failure trace.
constexpr HRESULT kNoDirectory = static_cast<HRESULT>(0x8007232B);

// Answers come from public fields a test sets; ReadSystemInfo hands out names even when it returns
// a failure code.
class FakeDirectory : public DirectoryApi {
 public:
  HRESULT BindRootDse() override { return bind; }
  HRESULT ReadSystemInfo(SystemNames& out) override {
    out = names;
    return info;
  }
  HRESULT bind = kNoDirectory;
  HRESULT info = E_FAIL;
  SystemNames names;
};

// Records whether its caller lives in the multithreaded apartment, so the worker test can check
// where WMI was queried.
class FakeWmi : public WmiApi {
 public:
  HRESULT QueryComputerSystems(std::vector<ComputerSystem>& out) override {
    // The worker thread and the test thread may both call in, so the lock keeps objects and
    // callerInMta consistent.
    std::lock_guard<std::mutex> hold(lock);
    // The apartment of the calling thread: a second initialisation as single-threaded
    // is refused when the thread already lives in the multithreaded one.
    const HRESULT sta = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_OK and S_FALSE both count as success and each takes a reference that needs a matching
    // CoUninitialize; RPC_E_CHANGED_MODE takes none.
    if (SUCCEEDED(sta)) CoUninitialize();
    callerInMta = sta == RPC_E_CHANGED_MODE;
    out = objects;
    return hr;
  }
  std::mutex lock;
  HRESULT hr = S_OK;
  std::vector<ComputerSystem> objects;
  bool callerInMta = false;
};

// Answers by EXTENDED_NAME_FORMAT from the maps; TranslateAccount ignores the account and its
// source format and answers by target format only.
class FakeNames : public SecurityNameApi {
 public:
  bool UserNameEx(EXTENDED_NAME_FORMAT format, std::wstring& name) override { return Find(user, format, name); }
  bool TranslateAccount(const std::wstring&, EXTENDED_NAME_FORMAT, EXTENDED_NAME_FORMAT to,
                        std::wstring& name) override {
    return Find(translated, to, name);
  }
  bool ComputerNetBiosName(std::wstring& name) override {
    name = computer;
    // An empty computer name counts as failure.
    return !computer.empty();
  }
  // A format missing from the map gives false and leaves name untouched.
  static bool Find(const std::map<EXTENDED_NAME_FORMAT, std::wstring>& map, EXTENDED_NAME_FORMAT format,
                   std::wstring& name) {
    auto it = map.find(format);
    if (it == map.end()) return false;
    name = it->second;
    return true;
  }
  std::map<EXTENDED_NAME_FORMAT, std::wstring> user;        // GetUserNameExW answers
  std::map<EXTENDED_NAME_FORMAT, std::wstring> translated;  // TranslateNameW answers
  std::wstring computer;
};

std::atomic<int> g_exitCalls{0};
// Starts at a value no test expects, so a recorded delay of 0 can be told apart from no call.
std::atomic<DWORD> g_exitDelay{0xFFFFFFFF};
// Stands in for platform.endService; the delay is stored before the count rises, so a test that
// sees the count also sees the delay.
void RecordExit(DWORD delayMs) {
  g_exitDelay = delayMs;
  ++g_exitCalls;
}

// Shorthand for building a field from a source id and a text.
IdentityField F(int32_t source, const wchar_t* value) { return IdentityField{source, value}; }

// Bitwise CRC-32 written apart from the agent's table-driven one.
uint32_t ReferenceCrc(const std::vector<uint8_t>& bytes) {
  // The register starts with all bits set and is inverted at the end, so an empty input gives 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the constant is
    // xored in only for odd values, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Feeds the six texts in a fixed order, each UTF-16 unit as two bytes with the low byte first, so
// L"AB" becomes 41 00 42 00; display name, templates and sources are left out.
uint32_t ReferenceIdentityCrc(const IdentityRecord& r) {
  std::vector<uint8_t> bytes;
  for (const std::wstring* text : {&r.UserName.value, &r.GroupName.value, &r.DomainName.value,
                                   &r.UserDistinguishedName.value, &r.ComputerName.value,
                                   &r.ComputerDistinguishedName.value}) {
    for (wchar_t unit : *text) {
      bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
  }
  // EnvType follows as four bytes with the low byte first; an EnvType of 0 adds four zero bytes,
  // which is all an empty record contributes.
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(r.EnvType >> shift));
  return ReferenceCrc(bytes);
}

class IdentificationTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Service mode is process-wide, so it is reset both before and after each test to keep one
    // test's mode out of the next.
    SetServiceMode(false);
    g_exitCalls = 0;
    // Every UserIdentification built with this platform asks these three fakes instead of the
    // system.
    platform.identity = {&directory, &wmi, &names};
    // A service-mode directory failure then only counts a call instead of ending the test process.
    platform.endService = &RecordExit;
  }
  void TearDown() override {
    SetServiceMode(false);
  }

  // A domain user as every source sees it.
  void DomainUser() {
    // The OS display name differs from the translated one, so a dump can show whether OSNATIVE or
    // WMI supplied it.
    names.user = {{NameSamCompatible, L"ACME\\jdoe"}, {NameDisplay, L"John Doe (os)"}};
    names.computer = L"WS01";
    names.translated = {{NameFullyQualifiedDN, L"CN=John Doe,OU=Staff,DC=acme,DC=com"},
                        {NameDisplay, L"John Doe"},
                        {NameCanonical, L"acme.com/Staff/John Doe"}};
    directory.bind = S_OK;
    directory.info = S_OK;
    // The user DN from AD carries a suffix that none of the other sources give, so a dump with the
    // plain DN shows that AD's value lost.
    directory.names = {true, L"CN=John Doe,OU=Staff,DC=acme,DC=com (ad)", true, L"CN=WS01,OU=PCs,DC=acme,DC=com"};
    // One computer-system object naming the computer and the domain-qualified user.
    wmi.objects = {{L"WS01", L"ACME\\jdoe"}};
  }

  // Captures the lines of the ident-log channel for Count, Find and Clear.
  TraceLines traces{"ident-log"};
  AgentConfig config{};
  FakeDirectory directory;
  FakeWmi wmi;
  FakeNames names;
  // Declared after the fakes it points to; SetUp fills in the pointers.
  TestPlatform platform;
};

// The precedence rules, one row per situation: the candidate so far, one source's
// record, the configuration's templates, and the merged result.
TEST(MergeIdentity, PrecedenceTable) {
  // Each row merges one source record into a copy of the candidate, with the configuration record,
  // in the given mode.
  struct Row {
    const char* name;
    bool serviceMode;
    IdentityRecord candidate;
    IdentityRecord source;
    IdentityRecord configuration;
    IdentityRecord expected;
  };
  // Sets the listed fields through member pointers; filled is true only when a field was given, so
  // an empty list yields an unfilled record.
  auto rec = [](std::initializer_list<std::pair<IdentityField IdentityRecord::*, IdentityField>> fields,
                int32_t env = ET_Windows) {
    IdentityRecord r;
    for (const auto& [member, field] : fields) r.*member = field;
    r.EnvType = env;
    r.filled = fields.size() > 0;
    return r;
  };
  using R = IdentityRecord;
  // Unfilled and empty, used both as a blank candidate and as a configuration without templates.
  const IdentityRecord none;
  // Each template uses %1 twice, so the expected DNs show that every occurrence is replaced.
  const IdentityRecord templates =
      rec({{&R::UserDNTemplate, F(CFG, L"CN=%1,OU=Staff,UID=%1")}, {&R::ComputerDNTemplate, F(CFG, L"cn=%1,ou=PCs,dc=%1")}});

  // In the template row, the user template with the user name as %1 gives
  // CN=<user>,OU=Staff,UID=<user>, and the computer template with WS01 gives
  // cn=WS01,ou=PCs,dc=WS01, both marked TEMPLATE. When the configuration record itself is the
  // source, the candidate has no computer name, so the computer template gives cn=,ou=PCs,dc=. The
  // BLANK row shows that a BLANK source field is skipped even when it carries text, and that
  // EnvType stays when the user name is not taken.
  const Row rows[] = {
      {"names and computer fill a blank candidate; EnvType comes with the user name", false, none,
       rec({{&R::UserName, F(NOVELL, L"jdoe")}, {&R::DomainName, F(NOVELL, L"acme")},
            {&R::ComputerName, F(NOVELL, L"WS01")}},
           ET_Novell),
       none,
       rec({{&R::UserName, F(NOVELL, L"jdoe")}, {&R::DomainName, F(NOVELL, L"acme")},
            {&R::ComputerName, F(NOVELL, L"WS01")}},
           ET_Novell)},
      {"a NOVELL name is not replaced by AD, WMI or OS values; the computer name always is", false,
       rec({{&R::UserName, F(NOVELL, L"jdoe")}, {&R::DisplayName, F(NOVELL, L"J")}, {&R::GroupName, F(NOVELL, L"g")},
            {&R::DomainName, F(NOVELL, L"acme")}, {&R::UserDistinguishedName, F(NOVELL, L"CN=jdoe, O=acme")},
            {&R::ComputerName, F(NOVELL, L"N1")}},
           ET_Novell),
       rec({{&R::UserName, F(WMI, L"other")}, {&R::DisplayName, F(WMI, L"O")}, {&R::GroupName, F(WMI, L"h")},
            {&R::DomainName, F(WMI, L"HOST")}, {&R::UserDistinguishedName, F(WMI, L"CN=other")},
            {&R::ComputerName, F(WMI, L"WS01")}}),
       none,
       rec({{&R::UserName, F(NOVELL, L"jdoe")}, {&R::DisplayName, F(NOVELL, L"J")}, {&R::GroupName, F(NOVELL, L"g")},
            {&R::DomainName, F(NOVELL, L"acme")}, {&R::UserDistinguishedName, F(NOVELL, L"CN=jdoe, O=acme")},
            {&R::ComputerName, F(WMI, L"WS01")}},
           ET_Novell)},
      {"a NOVELL value replaces a NOVELL value", false,
       rec({{&R::UserName, F(NOVELL, L"old")}, {&R::UserDistinguishedName, F(NOVELL, L"CN=old")}}, ET_Novell),
       rec({{&R::UserName, F(NOVELL, L"new")}, {&R::UserDistinguishedName, F(NOVELL, L"CN=new")}}, ET_Novell), none,
       rec({{&R::UserName, F(NOVELL, L"new")}, {&R::UserDistinguishedName, F(NOVELL, L"CN=new")}}, ET_Novell)},
      {"empty or BLANK source fields leave the candidate alone", false,
       rec({{&R::UserName, F(OSNATIVE, L"jdoe")}, {&R::ComputerName, F(OSNATIVE, L"WS01")}}),
       rec({{&R::UserName, F(WMI, L"")}, {&R::ComputerName, F(BLANK, L"X")}, {&R::DomainName, F(WMI, L"HOST")}},
           ET_Novell),
       none,
       rec({{&R::UserName, F(OSNATIVE, L"jdoe")}, {&R::ComputerName, F(OSNATIVE, L"WS01")},
            {&R::DomainName, F(WMI, L"HOST")}})},
      {"session: a later user DN replaces an earlier one of another source", false,
       rec({{&R::UserDistinguishedName, F(WMI, L"CN=wmi")}}), rec({{&R::UserDistinguishedName, F(AD, L"CN=ad")}}),
       none, rec({{&R::UserDistinguishedName, F(AD, L"CN=ad")}})},
      {"service: a WMI user DN stays against AD", true, rec({{&R::UserDistinguishedName, F(WMI, L"CN=wmi")}}),
       rec({{&R::UserDistinguishedName, F(AD, L"CN=ad")}}), none,
       rec({{&R::UserDistinguishedName, F(WMI, L"CN=wmi")}})},
      {"service: a NOVELL user DN replaces a WMI one", true, rec({{&R::UserDistinguishedName, F(WMI, L"CN=wmi")}}),
       rec({{&R::UserDistinguishedName, F(NOVELL, L"CN=nov")}}), none,
       rec({{&R::UserDistinguishedName, F(NOVELL, L"CN=nov")}})},
      {"templates win over every directory value, each %1 replaced", false,
       rec({{&R::UserName, F(WMI, L"jdoe")}, {&R::ComputerName, F(WMI, L"WS01")}}),
       rec({{&R::UserDistinguishedName, F(AD, L"CN=John Doe,DC=acme")},
            {&R::ComputerDistinguishedName, F(AD, L"CN=WS01,DC=acme")}}),
       templates,
       rec({{&R::UserName, F(WMI, L"jdoe")}, {&R::ComputerName, F(WMI, L"WS01")},
            {&R::UserDistinguishedName, F(TEMPLATE, L"CN=jdoe,OU=Staff,UID=jdoe")},
            {&R::ComputerDistinguishedName, F(TEMPLATE, L"cn=WS01,ou=PCs,dc=WS01")},
            {&R::UserDNTemplate, F(CFG, L"CN=%1,OU=Staff,UID=%1")},
            {&R::ComputerDNTemplate, F(CFG, L"cn=%1,ou=PCs,dc=%1")}})},
      {"the configuration record itself applies the templates to the current names", false,
       rec({{&R::UserName, F(NOVELL, L"jdoe")}, {&R::UserDistinguishedName, F(NOVELL, L"CN=jdoe, O=acme")}},
           ET_Novell),
       templates, templates,
       rec({{&R::UserName, F(NOVELL, L"jdoe")}, {&R::UserDistinguishedName, F(TEMPLATE, L"CN=jdoe,OU=Staff,UID=jdoe")},
            {&R::ComputerDistinguishedName, F(TEMPLATE, L"cn=,ou=PCs,dc=")},
            {&R::UserDNTemplate, F(CFG, L"CN=%1,OU=Staff,UID=%1")},
            {&R::ComputerDNTemplate, F(CFG, L"cn=%1,ou=PCs,dc=%1")}},
           ET_Novell)},
      {"a source that is not filled changes nothing, templates included", false,
       rec({{&R::UserName, F(WMI, L"jdoe")}}), none, templates, rec({{&R::UserName, F(WMI, L"jdoe")}})},
  };
  // Comparing dumps also compares sources and EnvType, and the row name labels any failure; the
  // mode is passed in directly rather than set globally.
  for (const Row& row : rows) {
    IdentityRecord merged = row.candidate;
    MergeIdentity(merged, row.source, row.configuration, row.serviceMode);
    EXPECT_EQ(IdentityDump(merged), IdentityDump(row.expected)) << row.name;
  }
}

// The dump has one line per field as name, bracketed value and source name, ending in CRLF, and a
// last line for EnvType.
TEST(IdentityDump, FieldsSourcesAndEnvironment) {
  IdentityRecord r;
  r.UserName = F(NOVELL, L"jdoe");
  r.DisplayName = F(CODE, L"John");
  r.GroupName = F(TEMPLATE, L"g");
  r.DomainName = F(DEFAULT, L"d");
  r.UserDistinguishedName = F(AD, L"CN=jdoe");
  r.ComputerName = F(OSNATIVE, L"WS01");
  // The expected dump shows that a source id without a name prints a marker line instead of
  // failing.
  r.ComputerDistinguishedName = F(7, L"x");
  r.UserDNTemplate = F(CFG, L"CN=%1");
  r.EnvType = ET_Novell;
  EXPECT_EQ(IdentityDump(r),
            L"UserName: [jdoe] <= NOVELL\r\n"
            L"DisplayName: [John] <= CODE\r\n"
            L"GroupName: [g] <= TEMPLATE\r\n"
            L"DomainName: [d] <= DEFAULT\r\n"
            L"UserDistinguishedName: [CN=jdoe] <= AD\r\n"
            L"ComputerName: [WS01] <= OSNATIVE\r\n"
            L"ComputerDistinguishedName: [x] <= !UNKNOWN ID_SOURCE!\r\n"
            L"UserDNTemplate: [CN=%1] <= CFG\r\n"
            L"ComputerDNTemplate: [] <= BLANK\r\n"
            L"EnvType: ET_Novell\r\n");
  // IdSourceName gives the same names the dump prints.
  EXPECT_STREQ(IdSourceName(WMI), L"WMI");
}

TEST(IdentityCrc, MatchesAnIndependentComputation) {
  IdentityRecord empty;
  // Only the four zero bytes of the environment kind.
  EXPECT_EQ(IdentityCrc(empty), 0x2144DF1Cu);

  IdentityRecord r;
  r.UserName = F(WMI, L"jdoe");
  r.GroupName = F(WMI, L"Staff");
  r.DomainName = F(WMI, L"ACME");
  // The non-ASCII units have a nonzero high byte, so the comparison shows that both bytes of every
  // unit are fed.
  r.UserDistinguishedName = F(AD, L"CN=J\u00f6rg \u20ac,DC=acme");
  r.ComputerName = F(WMI, L"WS01");
  r.ComputerDistinguishedName = F(AD, L"CN=WS01");
  r.EnvType = ET_Novell;
  // The reference computation above fixes the byte order and field order the agent must use.
  EXPECT_EQ(IdentityCrc(r), ReferenceIdentityCrc(r));

  // Display name, templates and sources do not take part; the environment kind does.
  IdentityRecord same = r;
  same.DisplayName = F(WMI, L"John");
  same.UserDNTemplate = F(CFG, L"CN=%1");
  // Changing only a source leaves every hashed byte the same.
  same.UserName.source = NOVELL;
  EXPECT_EQ(IdentityCrc(same), IdentityCrc(r));
  same.EnvType = ET_Windows;
  // EnvType is part of the hashed bytes, so changing it alone changes the CRC.
  EXPECT_NE(IdentityCrc(same), IdentityCrc(r));
}

// Whole identifications with every source answering, in session and service mode.
TEST_F(IdentificationTest, SourcesMergedInOrder) {
  // A row without a dump checks only the user name, the domain's source and computerName.
  struct Row {
    const char* name;
    bool serviceMode;
    bool directoryConnected;
    std::function<void(IdentificationTest&)> arrange;
    const wchar_t* dump;
    std::wstring computerName = {};  // where no dump is given
  };
  // In rows that leave the directory unconnected, the WMI source gets no translated names, so OS
  // values such as the display name and user DN survive the merge.
  const Row rows[] = {
      {"session, directory connected: WMI last, AD for the computer DN", false, true, [](IdentificationTest&) {},
       L"UserName: [jdoe] <= WMI\r\n"
       L"DisplayName: [John Doe] <= WMI\r\n"
       L"GroupName: [Staff] <= WMI\r\n"
       L"DomainName: [ACME] <= WMI\r\n"
       L"UserDistinguishedName: [CN=John Doe,OU=Staff,DC=acme,DC=com] <= WMI\r\n"
       L"ComputerName: [WS01] <= WMI\r\n"
       L"ComputerDistinguishedName: [CN=WS01,OU=PCs,DC=acme,DC=com] <= AD\r\n"
       L"UserDNTemplate: [] <= BLANK\r\n"
       L"ComputerDNTemplate: [] <= BLANK\r\n"
       L"EnvType: ET_Windows\r\n"},
      {"session, no directory: no WMI translations, OS names and DN stay", false, false,
       [](IdentificationTest& t) {
         // With no directory, these OS answers are the only user DN and canonical name; the dump
         // expects the canonical name's middle part, Users, as the OS group.
         t.names.user[NameFullyQualifiedDN] = L"CN=jdoe,DC=os";
         t.names.user[NameCanonical] = L"os.local/Users/jdoe";
         // A failing system-info read keeps AD from adding a computer DN.
         t.directory.info = E_FAIL;
       },
       L"UserName: [jdoe] <= WMI\r\n"
       L"DisplayName: [John Doe (os)] <= OSNATIVE\r\n"
       L"GroupName: [Users] <= OSNATIVE\r\n"
       L"DomainName: [ACME] <= WMI\r\n"
       L"UserDistinguishedName: [CN=jdoe,DC=os] <= OSNATIVE\r\n"
       L"ComputerName: [WS01] <= WMI\r\n"
       L"ComputerDistinguishedName: [] <= BLANK\r\n"
       L"UserDNTemplate: [] <= BLANK\r\n"
       L"ComputerDNTemplate: [] <= BLANK\r\n"
       L"EnvType: ET_Windows\r\n"},
      {"session, templates from the configuration", false, true,
       [](IdentificationTest& t) {
         // These land in the configuration record that is merged last, so the templates replace
         // both directory DNs.
         t.config.Identity.UserDNTemplate = F(CFG, L"CN=%1,OU=Staff");
         t.config.Identity.ComputerDNTemplate = F(CFG, L"CN=%1,OU=PCs");
         // Without filled the merge would skip the configuration record, as the last
         // PrecedenceTable row shows.
         t.config.Identity.filled = true;
       },
       L"UserName: [jdoe] <= WMI\r\n"
       L"DisplayName: [John Doe] <= WMI\r\n"
       L"GroupName: [Staff] <= WMI\r\n"
       L"DomainName: [ACME] <= WMI\r\n"
       L"UserDistinguishedName: [CN=jdoe,OU=Staff] <= TEMPLATE\r\n"
       L"ComputerName: [WS01] <= WMI\r\n"
       L"ComputerDistinguishedName: [CN=WS01,OU=PCs] <= TEMPLATE\r\n"
       L"UserDNTemplate: [CN=%1,OU=Staff] <= CFG\r\n"
       L"ComputerDNTemplate: [CN=%1,OU=PCs] <= CFG\r\n"
       L"EnvType: ET_Windows\r\n"},
      {"service: WMI's user DN is kept against AD; no OS source", true, true, [](IdentificationTest&) {},
       L"UserName: [jdoe] <= WMI\r\n"
       L"DisplayName: [John Doe] <= WMI\r\n"
       L"GroupName: [Staff] <= WMI\r\n"
       L"DomainName: [ACME] <= WMI\r\n"
       L"UserDistinguishedName: [CN=John Doe,OU=Staff,DC=acme,DC=com] <= WMI\r\n"
       L"ComputerName: [WS01] <= WMI\r\n"
       L"ComputerDistinguishedName: [CN=WS01,OU=PCs,DC=acme,DC=com] <= AD\r\n"
       L"UserDNTemplate: [] <= BLANK\r\n"
       L"ComputerDNTemplate: [] <= BLANK\r\n"
       L"EnvType: ET_Windows\r\n"},
      {"service: the system account gives no user name", true, false,
       [](IdentificationTest& t) {
         // The system account yields only its domain; the dump expects user, display, group and
         // user DN to stay BLANK.
         t.wmi.objects = {{L"WS01", L"NT AUTHORITY\\system"}};
         // AD still gives the computer DN, but no user DN.
         t.directory.names.hasUser = false;
       },
       L"UserName: [] <= BLANK\r\n"
       L"DisplayName: [] <= BLANK\r\n"
       L"GroupName: [] <= BLANK\r\n"
       L"DomainName: [NT AUTHORITY] <= WMI\r\n"
       L"UserDistinguishedName: [] <= BLANK\r\n"
       L"ComputerName: [WS01] <= WMI\r\n"
       L"ComputerDistinguishedName: [CN=WS01,OU=PCs,DC=acme,DC=com] <= AD\r\n"
       L"UserDNTemplate: [] <= BLANK\r\n"
       L"ComputerDNTemplate: [] <= BLANK\r\n"
       L"EnvType: ET_Windows\r\n"},
      {"service: machine accounts, service accounts and a name-less object give no user", true, false,
       [](IdentificationTest& t) {
         // Two objects lack a computer name and one lacks a user name; the dump expects no user,
         // ACME as the domain and WS02 as the computer.
         t.wmi.objects = {{L"WS01", L"ACME\\jdoe"}, {L"WS02", L"LOCAL SERVICE"}, {std::nullopt, L"ACME\\WS01$"},
                          {std::nullopt, std::nullopt}};
         t.directory.info = E_FAIL;
       },
       L"UserName: [] <= BLANK\r\n"
       L"DisplayName: [] <= BLANK\r\n"
       L"GroupName: [] <= BLANK\r\n"
       L"DomainName: [ACME] <= WMI\r\n"
       L"UserDistinguishedName: [] <= BLANK\r\n"
       L"ComputerName: [WS02] <= WMI\r\n"
       L"ComputerDistinguishedName: [] <= BLANK\r\n"
       L"UserDNTemplate: [] <= BLANK\r\n"
       L"ComputerDNTemplate: [] <= BLANK\r\n"
       L"EnvType: ET_Windows\r\n"},
      {"service: a user name without domain; an overlong WMI name is cut to 255", true, false,
       [](IdentificationTest& t) {
         // A 600-unit computer name must arrive cut to kIdentTextMax.
         t.wmi.objects = {{std::wstring(600, L'N'), L"jdoe"}};
         t.directory.info = E_FAIL;
       },
       nullptr, std::wstring(255, L'N')},
      {"service: an overlong WMI name is cut before a pair at units 255-256", true, false,
       [](IdentificationTest& t) {
         // A high surrogate at index 254 and a low one at 255 make CutIdentText keep 254 units
         // instead of 255.
         t.wmi.objects = {{std::wstring(254, L'N') + L"\U0001F600" + std::wstring(40, L'N'), L"jdoe"}};
         t.directory.info = E_FAIL;
       },
       nullptr, std::wstring(254, L'N')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The configuration is rebuilt for every row, because one row's arrange fills in templates.
    config = AgentConfig{};
    // The common answers are set first, so each row's arrange only has to override what differs.
    DomainUser();
    row.arrange(*this);
    // The mode is set before construction, so the object is built in the row's mode.
    SetServiceMode(row.serviceMode);
    UserIdentification ident(config, platform);
    ident.SetEnvironmentType(UserIdentification::kEnvWindows);
    if (row.directoryConnected) {
      directory.bind = S_OK;
      // The connection state decides whether WMI's user names are translated, which is what
      // separates the first two rows.
      ident.CheckDirectoryConnection();
    }
    ident.IdentifyCurrentUser();
    const IdentityRecord got = ident.GetIdentity();
    if (row.dump) {
      EXPECT_EQ(IdentityDump(got), row.dump);
    } else {
      EXPECT_EQ(got.UserName.value, L"jdoe");
      EXPECT_EQ(got.DomainName.source, BLANK);
      EXPECT_EQ(got.ComputerName.value, row.computerName);
    }
  }
  // None of these identifications may end the service, not even the service-mode rows without a
  // directory.
  EXPECT_EQ(g_exitCalls, 0);
}

// The change decision is the CRC's: the log says which, the previous identity follows.
TEST_F(IdentificationTest, ChangeDetectedByCrc) {
  DomainUser();
  UserIdentification ident(config, platform);
  ident.SetEnvironmentType(UserIdentification::kEnvWindows);
  directory.bind = S_OK;
  // Connecting before the first identification lets WMI translate, so the first identity is the
  // full domain identity.
  ident.CheckDirectoryConnection();

  ident.IdentifyCurrentUser();
  const IdentityRecord first = ident.GetIdentity();
  EXPECT_EQ(traces.Count(L"User identity has changed - updating."), 1);
  EXPECT_EQ(traces.Count(L"User identity loaded."), 1);
  EXPECT_EQ(traces.Count(L"UserName: [jdoe] <= WMI"), 1);
  wchar_t crcLine[128];
  // The first comparison is against the empty record, whose CRC the CRC test fixes as 0x2144DF1C.
  _snwprintf(crcLine, 128, L"Current identity CRC: 0x%08X, new identity CRC: 0x%08X", 0x2144DF1Cu,
             ReferenceIdentityCrc(first));
  EXPECT_EQ(traces.Count(crcLine), 1) << traces.Find(L"Current identity CRC");

  traces.Clear();
  ident.IdentifyCurrentUser();
  EXPECT_EQ(traces.Count(L"User identity has not changed."), 1);
  EXPECT_EQ(traces.Count(L"has changed"), 0);
  // An unchanged identity leaves the previous identity as it was, still the empty record.
  EXPECT_EQ(IdentityDump(ident.GetPreviousIdentity()), IdentityDump(IdentityRecord{}));

  // A new display name alone is no change: the current record keeps the old one.
  names.translated[NameDisplay] = L"Johnny";
  traces.Clear();
  ident.IdentifyCurrentUser();
  EXPECT_EQ(traces.Count(L"User identity has not changed."), 1);
  EXPECT_EQ(ident.GetIdentity().DisplayName.value, L"John Doe");

  // A new user name changes the CRC, so the first identity moves to the previous slot.
  wmi.objects = {{L"WS01", L"ACME\\asmith"}};
  traces.Clear();
  ident.IdentifyCurrentUser();
  EXPECT_EQ(traces.Count(L"User identity has changed - updating."), 1);
  EXPECT_EQ(ident.GetIdentity().UserName.value, L"asmith");
  EXPECT_EQ(IdentityDump(ident.GetPreviousIdentity()), IdentityDump(first));
}

TEST_F(IdentificationTest, MessagesReachTheOperationsOnTheWindowThread) {
  DomainUser();
  UserIdentification ident(config, platform);
  ident.SetEnvironmentType(UserIdentification::kEnvWindows);
  // The window must exist as soon as the object is constructed.
  ASSERT_NE(ident.Window(), nullptr);
  // The window is message-only, with both class and title set to UserIdentification.
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"UserIdentification", L"UserIdentification"), ident.Window());
  wchar_t className[64] = {};
  GetClassNameW(ident.Window(), className, 64);
  EXPECT_STREQ(className, L"UserIdentification");

  // The check is posted before the identification request, and DispatchPosted runs both in order
  // on this thread.
  PostMessageW(ident.Window(), UserIdentification::kMsgCheckDirectoryConnection, 0, 0);
  ident.RequestIdentification();
  wftest::DispatchPosted();
  EXPECT_TRUE(ident.IsDirectoryConnected());
  EXPECT_EQ(ident.GetIdentity().UserName.value, L"jdoe");
  EXPECT_EQ(traces.Count(L"Active Directory connection re-established; updating identity."), 1);

  PostMessageW(ident.Window(), UserIdentification::kMsgResetIdentity, 0, 0);
  wftest::DispatchPosted();
  EXPECT_EQ(IdentityDump(ident.GetIdentity()), IdentityDump(IdentityRecord{}));
  EXPECT_EQ(traces.Count(L"Resetting current user identification."), 1);

  // 804 acts only in the Novell environment.
  ident.RequestIdentification();
  PostMessageW(ident.Window(), UserIdentification::kMsgCheckNovellIdentity, 0, 0);
  wftest::DispatchPosted();
  EXPECT_EQ(traces.Count(L"Querying for Novell username changes."), 0);
  EXPECT_EQ(ident.GetIdentity().UserName.value, L"jdoe");

  // A check while already connected logs the plain established line instead of the re-established
  // one.
  PostMessageW(ident.Window(), UserIdentification::kMsgCheckDirectoryConnection, 0, 0);
  wftest::DispatchPosted();
  EXPECT_EQ(traces.Count(L"Active Directory connection established."), 1);
  directory.bind = kNoDirectory;
  PostMessageW(ident.Window(), UserIdentification::kMsgCheckDirectoryConnection, 0, 0);
  wftest::DispatchPosted();
  EXPECT_FALSE(ident.IsDirectoryConnected());
  EXPECT_EQ(traces.Count(L"Active Directory connection could not be established - 0x8007232B"), 1);
  // In a session a failed check only logs its error code and clears the connected state.
  EXPECT_EQ(g_exitCalls, 0);  // a session only logs it
}

// In service mode a lost directory calls endService with no delay, after a first check that
// succeeded calls nothing.
TEST_F(IdentificationTest, ServiceModeDirectoryFailureEndsProcess) {
  SetServiceMode(true);
  UserIdentification ident(config, platform);
  directory.bind = S_OK;
  ident.CheckDirectoryConnection();
  EXPECT_EQ(g_exitCalls, 0);
  directory.bind = kNoDirectory;
  ident.CheckDirectoryConnection();
  EXPECT_EQ(g_exitCalls, 1);
  // The delay passed to endService is 0.
  EXPECT_EQ(g_exitDelay, 0u);  // at once
  EXPECT_EQ(traces.Count(L"Active Directory connection could not be established; will retry"), 1);
}

// Runs only inside the child process started by the test below.
TEST_F(IdentificationTest, RealExitChild) {
  wchar_t flag[8];
  if (GetEnvironmentVariableW(L"IDENT_REAL_EXIT_CHILD", flag, 8) == 0) GTEST_SKIP() << "child part";
  // An empty endService makes the object use the real process end.
  platform.endService = {};  // the real end
  SetServiceMode(true);
  UserIdentification ident(config, platform);
  // bind still holds kNoDirectory from the fixture, so this check fails in service mode.
  ident.CheckDirectoryConnection();
  // Reached only if the check returned instead of ending the process.
  ADD_FAILURE() << "the process should have ended";
}

TEST_F(IdentificationTest, ServiceModeDirectoryFailureEndsProcessForReal) {
  // Reruns this binary with only the child test selected.
  std::wstring command = L"\"" + ProgramPath() + L"\" --gtest_filter=IdentificationTest.RealExitChild";
  // The child inherits this environment because CreateProcessW gets no environment block of its
  // own.
  SetEnvironmentVariableW(L"IDENT_REAL_EXIT_CHILD", L"1");
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // command.data() gives the writable buffer CreateProcessW requires for its command line.
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  // The variable is removed right after the start, so later tests in this process skip the child
  // part.
  SetEnvironmentVariableW(L"IDENT_REAL_EXIT_CHILD", nullptr);
  ASSERT_TRUE(started);
  // The holders close both handles on every path out of the test, including failed assertions.
  HandleHolder process(pi.hProcess), thread(pi.hThread);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  // The real end exits with code 1 instead of running to the end of the child test.
  EXPECT_EQ(code, 1u);
}

// The worker identifies in the multithreaded apartment and, at shutdown, resets the
// identity and reports its end to the coordinator.
TEST_F(IdentificationTest, WorkerThreadLifecycle) {
  // The shutdown coordinator is process-wide, so it is reset before, between and after the two
  // parts.
  AppShutdown::ResetForTest();
  DomainUser();
  {
    UserIdentification ident(config, platform);
    ident.SetEnvironmentType(UserIdentification::kEnvWindows);
    ASSERT_TRUE(ident.StartThread());
    // Polls for up to 200 times 25 ms, about 5 s, until the worker's first identification appears.
    for (int i = 0; i < 200 && ident.GetIdentity().UserName.value.empty(); ++i) Sleep(25);
    EXPECT_EQ(ident.GetIdentity().UserName.value, L"jdoe");
    // In the Windows environment the worker checks the directory before identifying.
    EXPECT_TRUE(ident.IsDirectoryConnected());  // first check in the Windows environment
    // The worker must have entered the multithreaded apartment before querying WMI.
    EXPECT_TRUE(wmi.callerInMta);

    // Shutdown makes the worker reset the identity and report its end before the graceful-shutdown
    // line is logged.
    ShutdownApp();
    EXPECT_EQ(traces.Count(L"All worker threads shut down gracefully."), 1);
    EXPECT_EQ(ident.GetIdentity().UserName.value, L"");
  }
  AppShutdown::ResetForTest();

  // Destroyed before any shutdown: the object ends its own worker first.
  traces.Clear();
  {
    UserIdentification ident(config, platform);
    // In the Novell environment the worker makes no directory check, which the trace count below
    // confirms.
    ident.SetEnvironmentType(UserIdentification::kEnvNovell);
    ASSERT_TRUE(ident.StartThread());
    Sleep(50);
  }
  EXPECT_EQ(traces.Count(L"Active Directory connection check started."), 0);
  EXPECT_EQ(traces.Count(L"Resetting current user identification."), 1);
  AppShutdown::ResetForTest();
}

// A worker stuck in WMI does not hold the object's end: the destructor gives up after its
// bound, and the worker, once it returns, still finds the state it works on.
TEST_F(IdentificationTest, DestructorLeavesAStuckWorkerBehind) {
  class StuckWmi : public WmiApi {
   public:
    HRESULT QueryComputerSystems(std::vector<ComputerSystem>& out) override {
      SetEvent(entered.Get());
      WaitForSingleObject(release.Get(), 30000);
      out = {{L"WS01", L"ACME\\late"}};
      SetEvent(returned.Get());
      return S_OK;
    }
    // Manual-reset events stay set, so a wait that starts after the signal still succeeds.
    HandleHolder entered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HandleHolder release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    HandleHolder returned{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  };
  // Statics outlive the test body, so a worker released after the destructor has given up still
  // finds its WMI and platform.
  static StuckWmi stuck;  // the worker may use it after this test's locals are gone
  static TestPlatform p;
  AppShutdown::ResetForTest();
  p.identity = {&directory, &stuck, &names};
  ULONGLONG destroyed = 0;
  const ULONGLONG start = GetTickCount64();
  {
    UserIdentification ident(config, p);
    ident.SetEnvironmentType(UserIdentification::kEnvWindows);
    ASSERT_TRUE(ident.StartThread());
    // The object is destroyed only once the worker is inside WMI, so the destructor must hit its
    // wait bound.
    ASSERT_EQ(WaitForSingleObject(stuck.entered.Get(), 10000), WAIT_OBJECT_0);
  }
  destroyed = GetTickCount64() - start;
  // The 50 ms below the bound allow for the tick counter's granularity; the upper limit allows for
  // the rest of the destructor.
  EXPECT_GE(destroyed, UserIdentification::kWorkerStopWaitMs - 50);
  EXPECT_LT(destroyed, UserIdentification::kWorkerStopWaitMs + 3000);
  // The bound also appears, in milliseconds, in the logged line.
  EXPECT_EQ(traces.Count(L"The identification thread did not end within 2000 ms; going on."), 1);

  // Released, the worker returns from WMI, finishes its pass and logs the reset once.
  SetEvent(stuck.release.Get());
  ASSERT_EQ(WaitForSingleObject(stuck.returned.Get(), 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(WaitUntil([&] { return traces.Count(L"Resetting current user identification.") == 1; }, 10000));
  AppShutdown::ResetForTest();
}

// Identification on two threads at once while clients read: every copy is one whole
// identity, never a mix of two.
TEST_F(IdentificationTest, ConcurrentIdentificationsKeepRecordsWhole) {
  class AlternatingWmi : public WmiApi {
   public:
    HRESULT QueryComputerSystems(std::vector<ComputerSystem>& out) override {
      // The shared counter alternates the answer, so each query yields either the odd or the even
      // user, domain and computer together.
      const bool odd = (calls++ & 1) != 0;
      out = {{odd ? L"WS-ODD" : L"WS-EVEN", odd ? L"ODD\\odd-user" : L"EVEN\\even-user"}};
      return S_OK;
    }
    std::atomic<int> calls{0};
  } alternating;
  FakeNames none;
  FakeDirectory noDirectory;
  TestPlatform p;
  p.identity = {&noDirectory, &alternating, &none};
  SetTraceCapture({});
  SetDebuggerQuery(nullptr);  // nothing passes the filter: no file writes in the loop
  UserIdentification ident(config, p);
  ident.SetEnvironmentType(UserIdentification::kEnvWindows);

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // A record whose domain or computer does not match its user was put together from two
  // identifications.
  std::thread reader([&] {
    while (!done) {
      const IdentityRecord r = ident.GetIdentity();
      // Empty records seen before the first identification, or between replacements, are not
      // judged.
      if (r.UserName.value.empty()) continue;
      const bool odd = r.UserName.value == L"odd-user";
      if (r.DomainName.value != (odd ? L"ODD" : L"EVEN") || r.ComputerName.value != (odd ? L"WS-ODD" : L"WS-EVEN"))
        ++torn;
    }
  });
  // Two threads identify at the same time, 150 times each, while the reader copies records.
  std::thread second([&] {
    for (int i = 0; i < 150; ++i) ident.IdentifyCurrentUser();
  });
  for (int i = 0; i < 150; ++i) ident.IdentifyCurrentUser();
  second.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  // The record a reader sees is always the last one that replaced it.
  const IdentityRecord last = ident.GetIdentity();
  // Successive answers differ, so the previous identity held after the last replacement is not the
  // current one.
  EXPECT_NE(IdentityCrc(last), IdentityCrc(ident.GetPreviousIdentity()));
}

// What plain Wine gives: WMI "HOST\user", only the SAM-compatible name from the
// OS, no LDAP directory, a computer DN from ADSystemInfo.
TEST_F(IdentificationTest, RealSourcesUnderWine) {
  wchar_t user[256] = {}, computer[256] = {};
  DWORD userSize = 256, computerSize = 256;
  // The expected user and computer names come straight from the system.
  ASSERT_TRUE(GetUserNameW(user, &userSize));
  ASSERT_TRUE(GetComputerNameW(computer, &computerSize));

  IdentInfoWMI wmiSource(true);
  EXPECT_GT(wmiSource.Count(), 0);
  EXPECT_EQ(wmiSource.Record().UserName.value, user);
  EXPECT_EQ(wmiSource.Record().UserName.source, WMI);
  EXPECT_EQ(wmiSource.Record().ComputerName.value, computer);

  IdentInfoOSNative osSource(false);
  EXPECT_EQ(osSource.Record().UserName.value, user);
  EXPECT_EQ(osSource.Record().DomainName.value, computer);

  IdentInfoAD adSource;
  // This system has no LDAP directory, so AD gives no user DN, but ADSystemInfo still gives a
  // computer DN.
  EXPECT_EQ(adSource.Record().UserDistinguishedName.source, BLANK);
  EXPECT_FALSE(adSource.Record().ComputerDistinguishedName.value.empty());

  // Without a platform argument the identification uses the real sources.
  UserIdentification ident(config);
  ident.SetEnvironmentType(UserIdentification::kEnvWindows);
  ident.CheckDirectoryConnection();
  // With no LDAP directory the check reports no connection.
  EXPECT_FALSE(ident.IsDirectoryConnected());
  ident.IdentifyCurrentUser();
  const IdentityRecord got = ident.GetIdentity();
  EXPECT_EQ(got.UserName.value, user);
  EXPECT_EQ(got.UserName.source, WMI);
  EXPECT_EQ(got.ComputerName.value, computer);
  // The computer DN still comes from AD, although the directory is not connected.
  EXPECT_EQ(got.ComputerDistinguishedName.source, AD);
  // The expected counts of two include the sources built directly above as well as those built by
  // the identification.
  EXPECT_EQ(traces.Count(L"Retrieved WMI identity information."), 2);
  EXPECT_EQ(traces.Count(L"Retrieved native Windows OS identity information."), 2);
  EXPECT_EQ(traces.Count(L"Retrieved Active Directory identity information."), 2);
}

}  // namespace
