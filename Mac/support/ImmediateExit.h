// The agent's immediate ends (a dead state, the resume timer, a fatal signal's path): the log
// outputs are flushed and the process ends with _exit, so no destructor runs under live
// callbacks. Tests put a recorder in place of the end and watch the machines go on.
#pragma once

#include <functional>

using ImmediateExitHook = void (*)(int status);

void ImmediateExit(int status);
// Installs a hook in place of the end (null: the real end again); returns the previous one.
ImmediateExitHook SetImmediateExitHook(ImmediateExitHook hook);

// Runs body with the ends it asks for held back, then ends with the first status asked for,
// if any: a logoff's end must not keep the appliances after it from hearing theirs.
void WithImmediateExitDeferred(const std::function<void()>& body);
