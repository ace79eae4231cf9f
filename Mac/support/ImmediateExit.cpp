/*
 * Ends the process at once with a status, unless a test hook takes the end or a deferral holds it
 * back. Nested deferrals keep only the first status asked for, and only the outermost one ends
 * with it after its body returns.
 */
#include "support/ImmediateExit.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

namespace {
ImmediateExitHook g_hook = nullptr;
bool g_deferring = false;
std::optional<int> g_deferredStatus;
}

void ImmediateExit(int status) {
  if (g_deferring) {
    if (!g_deferredStatus) g_deferredStatus = status;
    return;
  }
  if (g_hook) {
    g_hook(status);
    return;
  }
  // The log writes its lines unbuffered; only standard I/O may still hold bytes.
  fflush(nullptr);
  _exit(status);
}

ImmediateExitHook SetImmediateExitHook(ImmediateExitHook hook) {
  const ImmediateExitHook previous = g_hook;
  g_hook = hook;
  return previous;
}

void WithImmediateExitDeferred(const std::function<void()>& body) {
  const bool enclosing = g_deferring;
  g_deferring = true;
  body();
  g_deferring = enclosing;
  if (enclosing || !g_deferredStatus) return;
  const int status = *g_deferredStatus;
  // Cleared before ending, so a hook that returns leaves no status behind for the next deferral.
  g_deferredStatus.reset();
  ImmediateExit(status);
}
