// What becomes of a package save's slot in Temp, its record's text and the slot's name.
#include "packages/SaveDecision.h"
#include "support/Digest64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using Record = SlotSeen::Record;
using Config = SlotSeen::Config;

// Gives readable text for failure messages. The trailing "?" is reached only for a value outside
// the six listed enumerators, because the switch has no default.
const char* Name(Record record) {
  switch (record) {
    case Record::kNone: return "none";
    case Record::kHeld: return "held";
    case Record::kUnreadable: return "unreadable";
    case Record::kUnknown: return "unknown";
    case Record::kOfAnotherSlot: return "of another slot";
    case Record::kRead: return "read";
  }
  return "?";
}

// Works like the Record overload. It gives the failure text for a package's configuration state
// and falls back to "?" for any value not listed.
const char* Name(Config config) {
  switch (config) {
    case Config::kNone: return "none";
    case Config::kWritten: return "written";
    case Config::kBroken: return "broken";
    case Config::kOther: return "other";
    case Config::kUnreadable: return "unreadable";
  }
  return "?";
}

// Builds the one-line description printed beside every failing expectation. It names the record
// and package states, then only the flags that are set. For example, a read record with a written
// package, a backup and backupIsOld prints "record=read package=written backup backupIsOld".
std::string Describe(const SlotSeen& s) {
  std::string text = std::string("record=") + Name(s.record) + " package=" + Name(s.package);
  const std::pair<bool, const char*> flags[] = {
      {s.text.confirmed, "confirmed"},    {s.backup, "backup"},         {s.part, "part"},
      {s.othersMayWrite, "othersMayWrite"}, {s.scriptRuns, "scriptRuns"}, {s.backupIsOld, "backupIsOld"},
      {s.packageWhole, "packageWhole"},
  };
  for (const auto& [on, name] : flags)
    if (on) text += std::string(" ") + name;
  return text;
}

// Every combination of what a slot can show; the record's strings play no part in the verdict.
const std::vector<SlotSeen>& EverySlot() {
  // Built once on first call and shared by every test below. Six record states, times five package
  // states, times 128 flag patterns, gives 3840 slots.
  static const std::vector<SlotSeen> slots = [] {
    std::vector<SlotSeen> all;
    for (const Record record : {Record::kNone, Record::kHeld, Record::kUnreadable, Record::kUnknown,
                                Record::kOfAnotherSlot, Record::kRead})
      for (const Config package :
           {Config::kNone, Config::kWritten, Config::kBroken, Config::kOther, Config::kUnreadable})
        for (int bits = 0; bits < 128; ++bits) {
          SlotSeen s;
          s.record = record;
          s.package = package;
          // Of the record text, only the confirmed flag varies, from bit 0. The package name, both
          // fingerprints and the script pair are the same in every slot.
          s.text = {"Base", (bits & 1) != 0, "0123456789abcdef", "fedcba9876543210", {7, 8}};
          s.backup = (bits & 2) != 0;
          s.part = (bits & 4) != 0;
          s.othersMayWrite = (bits & 8) != 0;
          s.scriptRuns = (bits & 16) != 0;
          s.backupIsOld = (bits & 32) != 0;
          s.packageWhole = (bits & 64) != 0;
          all.push_back(s);
        }
    return all;
  }();
  return slots;
}

// A slot counts as empty on these three things alone. Package state, othersMayWrite and the other
// flags do not matter, so they cannot make a slot non-empty.
bool Empty(const SlotSeen& s) { return s.record == Record::kNone && !s.backup && !s.part; }
// A confirmed flag counts only when the record was actually read. The same flag on an unread, held
// or foreign record is ignored.
bool Confirmed(const SlotSeen& s) { return s.record == Record::kRead && s.text.confirmed; }

// All that must hold for the old package to go back: the save was cut short, the backup is what
// it moved aside, nobody else touched any of it, and the package holds nothing worth keeping
// (another configuration counts only in a whole package: a copy cut between two options parses).
bool CutShortAndSafeToPutBack(const SlotSeen& s) {
  // Worked case: a read, unconfirmed record with an old backup, no other writers, no running
  // script and package kOther with packageWhole off gives true. Turning packageWhole on gives
  // false.
  return s.record == Record::kRead && !s.text.confirmed && s.backup && s.backupIsOld && !s.othersMayWrite &&
         !s.scriptRuns &&
         (s.package == Config::kNone || s.package == Config::kWritten || s.package == Config::kBroken ||
          (s.package == Config::kOther && !s.packageWhole));
}

// The saved, confirmed configuration must survive whatever else the slot shows, including a
// running script or other writers.
TEST(DecideOverEverySlot, ConfirmedRecordIsNeverPutBack) {
  for (const SlotSeen& s : EverySlot())
    if (Confirmed(s)) {
      EXPECT_NE(Decide(s).verdict, Verdict::kPutBack) << Describe(s);
    }
}

// Empty slots are skipped because they must come out kFree whatever othersMayWrite says, as
// FreeExactlyWhenNothingStandsInTheSlot requires.
TEST(DecideOverEverySlot, WhatOthersMayHaveWrittenIsKeptOrRefused) {
  for (const SlotSeen& s : EverySlot()) {
    if (!s.othersMayWrite || Empty(s)) continue;
    const Verdict verdict = Decide(s).verdict;
    EXPECT_TRUE(verdict == Verdict::kKeep || verdict == Verdict::kRefuse) << Describe(s);
  }
}

// The test checks both directions. A read record with a running script must give exactly that
// refusal. Any refusal must trace to a held or unreadable record, that running script, or an
// unreadable package configuration. A running script beside an unread record forces nothing.
TEST(DecideOverEverySlot, RunningScriptRefusesAndRefusalsHaveACause) {
  for (const SlotSeen& s : EverySlot()) {
    const Decision decision = Decide(s);
    // The running script is the recorded one, so it means something only once the record is read.
    if (s.record == Record::kRead && s.scriptRuns) {
      EXPECT_EQ(decision, (Decision{Verdict::kRefuse, Reason::kScriptRuns})) << Describe(s);
    }
    if (decision.verdict == Verdict::kRefuse) {
      EXPECT_TRUE(s.record == Record::kHeld || s.record == Record::kUnreadable ||
                  (s.record == Record::kRead && s.scriptRuns) || s.package == Config::kUnreadable)
          << Describe(s);
    }
  }
}

// CutShortAndSafeToPutBack serves as the full specification of kPutBack. A slot missing any one of
// its conditions must get another verdict, and a slot meeting all of them must get kPutBack.
TEST(DecideOverEverySlot, PutBackExactlyWhenTheSaveWasCutShort) {
  for (const SlotSeen& s : EverySlot())
    EXPECT_EQ(Decide(s).verdict == Verdict::kPutBack, CutShortAndSafeToPutBack(s)) << Describe(s);
}

// A whole package with another configuration is never replaced. When that package is the only
// obstacle (the same slot with a written package would be put back), the verdict must be kKeep
// with kAnotherConfig rather than some other reason.
TEST(DecideOverEverySlot, AnotherWholePackageKeepsTheBackup) {
  for (const SlotSeen& s : EverySlot()) {
    if (s.package != Config::kOther || !s.packageWhole) continue;
    const Decision decision = Decide(s);
    EXPECT_NE(decision.verdict, Verdict::kPutBack) << Describe(s);
    SlotSeen writtenInstead = s;
    writtenInstead.package = Config::kWritten;
    if (CutShortAndSafeToPutBack(writtenInstead)) {
      EXPECT_EQ(decision, (Decision{Verdict::kKeep, Reason::kAnotherConfig})) << Describe(s);
    }
  }
}

// Without a read record, nothing may be deleted or moved back. kRemove while a backup exists needs
// a confirmed record. kRemove with no backup is still allowed, as in the leftover-part situation
// below.
TEST(DecideOverEverySlot, OnlyAConfirmedOrReadRecordLetsAnythingGo) {
  for (const SlotSeen& s : EverySlot()) {
    const Verdict verdict = Decide(s).verdict;
    if (s.record != Record::kRead) {
      EXPECT_TRUE(verdict != Verdict::kPutBack && verdict != Verdict::kRemove) << Describe(s);
    }
    if (verdict == Verdict::kRemove && s.backup) {
      EXPECT_TRUE(Confirmed(s)) << Describe(s);
    }
  }
}

// Both directions are checked: every empty slot is freed, and no slot holding anything is.
TEST(DecideOverEverySlot, FreeExactlyWhenNothingStandsInTheSlot) {
  for (const SlotSeen& s : EverySlot()) EXPECT_EQ(Decide(s).verdict == Verdict::kFree, Empty(s)) << Describe(s);
}

// Each reason must match its verdict kind. Refusals and keeps draw from their own sets, and the
// three acting verdicts (free, remove, put back) carry kNone.
TEST(DecideOverEverySlot, ReasonsGoWithTheirVerdicts) {
  const std::set<Reason> refusals = {Reason::kRecordHeld, Reason::kRecordUnreadable, Reason::kScriptRuns,
                                     Reason::kConfigUnreadable};
  const std::set<Reason> keeps = {Reason::kRecordUnknown, Reason::kRecordOfAnotherSlot, Reason::kNoRecord,
                                  Reason::kOthersMayWrite, Reason::kNotTheOldPackage, Reason::kAnotherConfig};
  // The verdicts and reasons seen are collected so the end of the test can show that the loop
  // reached every one.
  std::set<Verdict> verdictsSeen;
  std::set<Reason> reasonsSeen;
  for (const SlotSeen& s : EverySlot()) {
    const Decision d = Decide(s);
    verdictsSeen.insert(d.verdict);
    reasonsSeen.insert(d.reason);
    switch (d.verdict) {
      case Verdict::kRefuse:
        EXPECT_TRUE(refusals.count(d.reason)) << Describe(s);
        break;
      case Verdict::kKeep:
        EXPECT_TRUE(keeps.count(d.reason)) << Describe(s);
        break;
      case Verdict::kFree:
      case Verdict::kRemove:
      case Verdict::kPutBack:
        EXPECT_EQ(d.reason, Reason::kNone) << Describe(s);
        break;
      // Catches a Verdict value outside the five handled above.
      default:
        ADD_FAILURE() << "no such verdict for " << Describe(s);
    }
  }
  // Every verdict and every reason can come about, so none of the properties above holds for want of cases.
  EXPECT_EQ(verdictsSeen.size(), 5u);
  // Four refusal reasons plus six keep reasons plus kNone makes eleven distinct reasons expected.
  EXPECT_EQ(reasonsSeen.size(), refusals.size() + keeps.size() + 1);
}

// The baseline save cut short: a read, unconfirmed record with an old backup in place. The flags
// it leaves unset keep SlotSeen's defaults, and the kPutBack cases below rely on those being off.
SlotSeen CutShort(Config package) {
  SlotSeen s;
  s.record = Record::kRead;
  s.text = {"Base", false, "0123456789abcdef", "fedcba9876543210", {4242, 1000}};
  s.backup = true;
  s.backupIsOld = true;
  s.package = package;
  return s;
}

// Applies one small change to the baseline, so each situation differs from a put-back case in just
// the fields the lambda sets.
template <class Change>
SlotSeen CutShort(Config package, Change change) {
  SlotSeen s = CutShort(package);
  change(s);
  return s;
}

// Named real-world situations with the exact decision each must produce, reason included, as a
// readable complement to the exhaustive properties.
TEST(Decide, SituationsMet) {
  const struct {
    const char* situation;
    SlotSeen seen;
    Decision expected;
  } cases[] = {
      {"cut short after its script wrote the new configuration", CutShort(Config::kWritten), {Verdict::kPutBack}},
      {"cut short with an empty configuration", CutShort(Config::kBroken), {Verdict::kPutBack}},
      {"cut short before a configuration was written", CutShort(Config::kNone), {Verdict::kPutBack}},
      {"confirmed, the backup not yet removed",
       CutShort(Config::kWritten, [](SlotSeen& s) { s.text.confirmed = true; }), {Verdict::kRemove}},
      {"cut short while the old package was copied into Temp",
       CutShort(Config::kWritten, [](SlotSeen& s) { s.backup = false; s.part = true; }), {Verdict::kRemove}},
      {"the backup replaced by another package",
       CutShort(Config::kWritten, [](SlotSeen& s) { s.backupIsOld = false; }),
       {Verdict::kKeep, Reason::kNotTheOldPackage}},
      {"cut short while its script copied the configuration, between two options", CutShort(Config::kOther),
       {Verdict::kPutBack}},
      {"the package edited by hand since", CutShort(Config::kOther, [](SlotSeen& s) { s.packageWhole = true; }),
       {Verdict::kKeep, Reason::kAnotherConfig}},
      {"a Temp folder other accounts may write to",
       CutShort(Config::kWritten, [](SlotSeen& s) { s.othersMayWrite = true; }),
       {Verdict::kKeep, Reason::kOthersMayWrite}},
      {"the record held open by a saving tool",
       CutShort(Config::kWritten, [](SlotSeen& s) { s.record = Record::kHeld; }),
       {Verdict::kRefuse, Reason::kRecordHeld}},
      {"the save's script still running", CutShort(Config::kWritten, [](SlotSeen& s) { s.scriptRuns = true; }),
       {Verdict::kRefuse, Reason::kScriptRuns}},
      {"the package's configuration locked", CutShort(Config::kUnreadable),
       {Verdict::kRefuse, Reason::kConfigUnreadable}},
      {"a backup left without its record", CutShort(Config::kWritten, [](SlotSeen& s) { s.record = Record::kNone; }),
       {Verdict::kKeep, Reason::kNoRecord}},
      {"its Packages folder made anew since", CutShort(Config::kNone, [](SlotSeen& s) {
         // The record belongs to another slot, so the package folder was made anew. The backup is
         // kept for that reason even with no configuration present.
         s.record = Record::kOfAnotherSlot;
       }),
       {Verdict::kKeep, Reason::kRecordOfAnotherSlot}},
      {"its Packages folder made anew since, in a Temp other accounts may write to",
       CutShort(Config::kNone, [](SlotSeen& s) {
         // Adding other writers to the previous case changes the reason to kOthersMayWrite. That
         // shows kOthersMayWrite takes precedence over kRecordOfAnotherSlot.
         s.record = Record::kOfAnotherSlot;
         s.othersMayWrite = true;
       }),
       {Verdict::kKeep, Reason::kOthersMayWrite}},
  };
  for (const auto& c : cases) {
    const Decision d = Decide(c.seen);
    // Verdict and reason are printed as numbers, next to the situation's name.
    EXPECT_TRUE(d == c.expected) << c.situation << ": got verdict " << static_cast<int>(d.verdict) << " reason "
                                 << static_cast<int>(d.reason);
  }
}

// Ends every line, the last included, with CR LF. ParseRecord refuses text without a final line
// end and text with bare line ends.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The cases cover an empty old fingerprint with a value-initialized script, a confirmed record,
// and a name with spaces alongside the largest 32-bit id and 64-bit time.
TEST(RecordText, RoundTrips) {
  const SaveRecord records[] = {
      {"Base", false, "", "0123456789abcdef", {}},
      {"Base", true, "fedcba9876543210", "0123456789abcdef", {4242, 133578432000000000ull}},
      {"My Package 2", false, "ffffffffffffffff", "0000000000000000",
       {UINT32_MAX, UINT64_MAX}},
  };
  for (const SaveRecord& record : records) {
    const std::string text = RecordText(record);
    // Attaches the rendered text to any failure in this iteration. ASSERT_TRUE ends the whole test
    // at the first record that fails to parse.
    SCOPED_TRACE(text);
    const auto parsed = ParseRecord(text);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(*parsed == record);
  }
  // What a save writes, as another build of the tool must read it.
  EXPECT_EQ(RecordText(records[1]), Lines({"Base", "confirmed  ", "old fedcba9876543210",
                                           "new 0123456789abcdef", "script       4242   133578432000000000"}));
}

TEST(RecordText, RewrittenInPlaceKeepsItsLength) {
  // Starts from the emptiest values. Each later change (largest script numbers, confirmed, an old
  // fingerprint) must leave the length unchanged, so the record can be overwritten in place. The
  // sequence test relies on this when it swaps the eleven-character state.
  SaveRecord record{"Base", false, "", "0123456789abcdef", {}};
  const size_t length = RecordText(record).size();
  record.script = {UINT32_MAX, UINT64_MAX};
  EXPECT_EQ(RecordText(record).size(), length);
  record.confirmed = true;
  EXPECT_EQ(RecordText(record).size(), length);
  record.oldConfig = "fedcba9876543210";
  EXPECT_EQ(RecordText(record).size(), length);
}

TEST(ParseRecord, RefusesWhatIsNotARecord) {
  // Dashes in place of the old fingerprint are accepted here. The same dashes on the new line are
  // refused below.
  const std::string package = "P", state = "unconfirmed", oldLine = "old ----------------",
                    newLine = "new 0123456789abcdef", script = "script          7                  123";
  const std::string good = Lines({package, state, oldLine, newLine, script});
  ASSERT_TRUE(ParseRecord(good));  // the texts below differ from it in one thing each
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no final line end", good.substr(0, good.size() - 2)},
      {"bare line ends", package + "\n" + state + "\n" + oldLine + "\n" + newLine + "\n" + script + "\n"},
      {"an older tool's two lines", "C:\\p\\P\r\nunconfirmed\r\n"},
      {"no package", Lines({"", state, oldLine, newLine, script})},
      {"unknown state", Lines({package, "finished   ", oldLine, newLine, script})},
      {"state not padded", Lines({package, "confirmed", oldLine, newLine, script})},
      {"non-hex fingerprint", Lines({package, state, oldLine, "new 0123456789abcdeg", script})},
      {"upper-case fingerprint", Lines({package, state, "old 0123456789ABCDEF", newLine, script})},
      {"new configuration of no configuration", Lines({package, state, oldLine, "new ----------------", script})},
      {"garbage after the script mark", Lines({package, state, oldLine, newLine, script + " x"})},
      {"an extra line", Lines({package, state, oldLine, newLine, script, "more"})},
      {"an id above 32 bits", Lines({package, state, oldLine, newLine, "script 4294967296                  123"})},
      // Only the tool's own fixed widths make a record.
{"short fingerprint", Lines({package, state, "old 0123456789abcde", newLine, script})},
      {"long fingerprint", Lines({package, state, oldLine, "new 0123456789abcdef0", script})},
      {"empty fingerprint line", Lines({package, state, oldLine, "", script})},
      {"fingerprint under another name", Lines({package, state, "xyz 0123456789abcdef", newLine, script})},
      {"state padded with other than spaces", Lines({package, "confirmed x", oldLine, newLine, script})},
      {"script mark not padded", Lines({package, state, oldLine, newLine, "script 7 123"})},
      {"script id of 11 digits", Lines({package, state, oldLine, newLine, "script 12345678901"})},
  };
  // Every variant must be refused, and each failure names the variant.
  for (const auto& c : cases) EXPECT_FALSE(ParseRecord(c.text)) << c.what;
}

// The slot name must be deterministic and sensitive to every part of the key: volume, file index
// and folder name. A single-character change to any of them must give another name.
TEST(SlotName, SixteenLowerCaseHexDigitsOfTheKey) {
  // A key: the volume and file index of the folder that holds the package, and its name.
  const std::string name = SlotName("5a000000-0000000000a723a6\\BASE");
  // Eight characters of "PackBak-" followed by exactly sixteen digits.
  ASSERT_EQ(name.size(), 8u + 16u);
  EXPECT_EQ(name.substr(0, 8), "PackBak-");
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 8), std::string::npos) << name;
  EXPECT_EQ(SlotName("5a000000-0000000000a723a6\\BASE"), name);
  EXPECT_NE(SlotName("5a000000-0000000000a723a6\\BASE2"), name);
  EXPECT_NE(SlotName("5a000000-0000000000a723a7\\BASE"), name);
  EXPECT_NE(SlotName("5b000000-0000000000a723a6\\BASE"), name);
  // The name must not change between builds, or a slot left by one is never found by the next.
  EXPECT_EQ(SlotName("a"), "PackBak-af63dc4c8601ec8c");
  // DigestText zero-pads to sixteen lower-case digits, so small values keep the fixed width.
  EXPECT_EQ(DigestText(0x1f), "000000000000001f");
  // Bytes above 0x7f count as code units, not sign-extended chars.
  EXPECT_EQ(Digest64(std::string_view("\xe9")), Digest64(std::wstring_view(L"\xe9")));
}

// SlotOfName maps a slot's bare name, its record and its part file back to the bare slot name.
// Anything else gives empty: upper-case digits, fifteen or seventeen digits, another prefix, a
// doubled suffix or an added "-2".
TEST(SlotOfName, OnlyThisToolsSlots) {
  const std::string slot = SlotName("5a000000-0000000000a723a6\\BASE");
  for (const std::string& name : {slot, slot + ".txt", slot + ".part"}) EXPECT_EQ(SlotOfName(name), slot) << name;
  for (const std::string& name : {std::string("PackBak-00000001-0000-0000-0000-000000000000.txt"),
                                  std::string("PackBak-00000001-0000-0000-0000-000000000000"),
                                  std::string("PackBak-AF63DC4C8601EC8C.txt"), std::string("PackBak-af63dc4c8601ec8.txt"),
                                  std::string("PackBak-af63dc4c8601ec8c0.txt"), std::string("PackKept-af63dc4c8601ec8c"),
                                  slot + ".txt.part", slot + "-2"})
    EXPECT_EQ(SlotOfName(name), "") << name;
}

}  // namespace
