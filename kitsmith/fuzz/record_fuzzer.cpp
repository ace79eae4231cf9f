// libFuzzer target over a package save's record and the names in a save slot: whatever the
// bytes, a text taken as a record is exactly the text that record writes, and a name taken as
// a slot's begins with that slot's name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "packages/SaveDecision.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "record_fuzzer: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<SaveRecord> record = ParseRecord(text)) {
    Check(RecordText(*record) == text, "a record read does not write the text it was read from");
    Check(record->newConfig.size() == 16 && (record->oldConfig.empty() || record->oldConfig.size() == 16),
          "a record read holds a fingerprint that is not 16 digits");
  }
  const std::string slot = SlotOfName(text);
  Check(slot.empty() || text.starts_with(slot), "a slot's name is not the start of the name it was taken from");
  return 0;
}
