/*
 * Cuts source texts to the size limit and stores them as sourced, counted fields.
 */
#include "identity/IdentInfoSource.h"

std::wstring CutIdentText(const std::wstring& text) {
  if (text.size() <= kIdentTextMax) return text;
  // With 300 units and a pair at 254 and 255, the cut keeps 254 units.
  const bool splitsPair = IS_SURROGATE_PAIR(text[kIdentTextMax - 1], text[kIdentTextMax]);
  return text.substr(0, splitsPair ? kIdentTextMax - 1 : kIdentTextMax);
}

void IdentInfoSource::SetField(IdentityField& field, const std::wstring& text) {
  field.source = source_;
  field.value = CutIdentText(text);
  ++count_;
  record_.filled = true;
}
