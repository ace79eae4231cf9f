#include "packages/SaveDecision.h"

#include "support/Digest64.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace {

constexpr char kConfirmed[] = "confirmed";
constexpr char kUnconfirmed[] = "unconfirmed";
// An old package without a configuration, in the record's fixed-width line.
const std::string kNoConfig(16, '-');

bool IsHex(std::string_view text) {
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string RecordText(const SaveRecord& record) {
  char rest[160] = {};
  std::snprintf(rest, sizeof rest, "%-11s\r\nold %s\r\nnew %s\r\nscript %10" PRIu32 " %20" PRIu64 "\r\n",
                record.confirmed ? kConfirmed : kUnconfirmed,
                (record.oldConfig.empty() ? kNoConfig : record.oldConfig).c_str(), record.newConfig.c_str(),
                record.script.id, record.script.started);
  return record.package + "\r\n" + rest;
}

std::optional<SaveRecord> ParseRecord(std::string_view text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) return std::nullopt;
    lines.emplace_back(text.substr(start, end - start));
    start = end + 2;
  }
  if (lines.size() != 5 || lines[0].empty() || lines[2].size() != 20 || lines[3].size() != 20) return std::nullopt;
  SaveRecord record;
  record.package = lines[0];
  record.confirmed = lines[1].starts_with(kConfirmed);
  record.oldConfig = lines[2].substr(4) == kNoConfig ? std::string() : lines[2].substr(4);
  record.newConfig = lines[3].substr(4);
  unsigned long long id = 0, started = 0;
  if (!IsHex(record.oldConfig) || !IsHex(record.newConfig) ||
      std::sscanf(lines[4].c_str(), "script %llu %llu", &id, &started) != 2)
    return std::nullopt;
  record.script = {static_cast<uint32_t>(id), started};
  // Only what the tool itself writes, to the byte, is a record.
  if (RecordText(record) != text) return std::nullopt;
  return record;
}

std::string SlotName(std::string_view packageKey) { return kSlotPrefix + DigestText(Digest64(packageKey)); }

std::string SlotOfName(std::string_view name) {
  const std::string_view prefix = kSlotPrefix;
  const std::string_view rest = name.size() >= prefix.size() + 16 ? name.substr(prefix.size() + 16) : "-";
  if (!name.starts_with(prefix) || !IsHex(name.substr(prefix.size(), 16)) ||
      (!rest.empty() && rest != kRecordSuffix && rest != kPartSuffix))
    return {};
  return std::string(name.substr(0, prefix.size() + 16));
}

bool IsAnotherWholePackage(SlotSeen::Config package, bool whole) { return package == SlotSeen::Config::kOther && whole; }

Decision Decide(const SlotSeen& seen) {
  using Record = SlotSeen::Record;
  switch (seen.record) {
    case Record::kNone:
      return seen.backup || seen.part ? Decision{Verdict::kKeep, Reason::kNoRecord} : Decision{};
    case Record::kHeld:
      return {Verdict::kRefuse, Reason::kRecordHeld};
    case Record::kUnreadable:
      return {Verdict::kRefuse, Reason::kRecordUnreadable};
    case Record::kUnknown:
      return {Verdict::kKeep, Reason::kRecordUnknown};
    case Record::kOfAnotherSlot:
      // Its package is named as maybe cut short, unless another account could have written that.
      return {Verdict::kKeep, seen.othersMayWrite ? Reason::kOthersMayWrite : Reason::kRecordOfAnotherSlot};
    case Record::kRead:
      break;
  }
  // A script that may still write into the package holds it up, whoever could write the record.
  if (seen.scriptRuns) return {Verdict::kRefuse, Reason::kScriptRuns};
  // Another account could have written it: nothing it says is acted on.
  if (seen.othersMayWrite) return {Verdict::kKeep, Reason::kOthersMayWrite};
  // The new package was whole, or the old one never moved (or only a copy of it was begun).
  if (seen.text.confirmed || !seen.backup) return {Verdict::kRemove};
  if (!seen.backupIsOld) return {Verdict::kKeep, Reason::kNotTheOldPackage};
  if (IsAnotherWholePackage(seen.package, seen.packageWhole)) return {Verdict::kKeep, Reason::kAnotherConfig};
  if (seen.package == SlotSeen::Config::kUnreadable) return {Verdict::kRefuse, Reason::kConfigUnreadable};
  // Missing, written, broken, or cut between two options by a copy cut short.
  return {Verdict::kPutBack};
}
