/*
 * Runs the agent's top-level state machine and feeds it from timers, system notifications and
 * signals. Initialize layers the configuration, resolves the user's identity, installs signal
 * handlers, starts the timers, records appliance addresses and moves the machine to ST_Active. It
 * must run before Run, because it sets _fsm, which Logf and onTimerFire use. Every timer calls
 * onTimerFire, which turns the fire into an event for process_event. There, a changed interface
 * snapshot or identity rebuilds one AuthFSM_Outer per recorded address. Signal handlers only
 * record the signal in g_sigLog and set g_quitRequested; the tick timer later logs the record and
 * shuts down on the run loop's thread.
 */
#include "app/IdentraMain.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/ImmediateExit.h"
#include "identity/UserIdent.h"

#ifndef SIGEMT
// A number of 0 marks a signal this system lacks: RowOf never maps 0, and initSignals installs no
// handler for it.
#define SIGEMT 0
#endif
#ifndef SIGINFO
#define SIGINFO 0
#endif

// Rows with SM_Default get no handler; the others are caught by sigHandler and answered by their
// mode.
const SignalRow sigTable[31] = {
    {"SIGHUP", SIGHUP, SM_QuitApp},       {"SIGINT", SIGINT, SM_QuitApp},      {"SIGQUIT", SIGQUIT, SM_QuitApp},
    {"SIGILL", SIGILL, SM_TerminateApp},  {"SIGTRAP", SIGTRAP, SM_LogOnly},    {"SIGABRT", SIGABRT, SM_TerminateApp},
    {"SIGEMT", SIGEMT, SM_Default},       {"SIGFPE", SIGFPE, SM_LogOnly},      {"SIGKILL", SIGKILL, SM_Default},
    {"SIGBUS", SIGBUS, SM_TerminateApp},  {"SIGSEGV", SIGSEGV, SM_TerminateApp}, {"SIGSYS", SIGSYS, SM_TerminateApp},
    {"SIGPIPE", SIGPIPE, SM_LogOnly},     {"SIGALRM", SIGALRM, SM_LogOnly},    {"SIGTERM", SIGTERM, SM_QuitApp},
    {"SIGURG", SIGURG, SM_LogOnly},       {"SIGSTOP", SIGSTOP, SM_Default},    {"SIGTSTP", SIGTSTP, SM_LogOnly},
    {"SIGCONT", SIGCONT, SM_LogOnly},     {"SIGCHLD", SIGCHLD, SM_LogOnly},    {"SIGTTIN", SIGTTIN, SM_LogOnly},
    {"SIGTTOU", SIGTTOU, SM_LogOnly},     {"SIGIO", SIGIO, SM_LogOnly},        {"SIGXCPU", SIGXCPU, SM_QuitApp},
    {"SIGXFSZ", SIGXFSZ, SM_QuitApp},     {"SIGVTALRM", SIGVTALRM, SM_LogOnly}, {"SIGPROF", SIGPROF, SM_LogOnly},
    {"SIGWINCH", SIGWINCH, SM_LogOnly},   {"SIGINFO", SIGINFO, SM_LogOnly},    {"SIGUSR1", SIGUSR1, SM_LogOnly},
    {"SIGUSR2", SIGUSR2, SM_LogOnly},
};

// Shared by sigHandler, which appends to it, and onTimerFire, which drains it on the run loop.
sigLog g_sigLog;

namespace {

// A counter that needed a lock could deadlock when a handler interrupts the thread holding that
// lock.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");

// Set by the handler, read by the tick: also a quit that comes before the loop runs.
volatile std::sig_atomic_t g_quitRequested = 0;

// The table by this system's numbers, filled before any handler is installed.
const SignalRow* g_rowByNumber[NSIG] = {};

// Out-of-range numbers and signals without a row give null. Until initSignals fills the table,
// every lookup gives null.
const SignalRow* RowOf(int signal) { return signal > 0 && signal < NSIG ? g_rowByNumber[signal] : nullptr; }

// Only async-signal-safe calls: write and _exit.
void WriteText(const char* text) {
  // Loops because write may take only part of the text; a zero or failed write stops it without
  // retrying.
  size_t left = strlen(text);
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

void sigHandler(int signal) {
  // write may change errno. Restoring errno keeps the interrupted code from seeing a value it did
  // not set.
  const int saved = errno;
  g_sigLog.Append(signal);
  const SignalRow* row = RowOf(signal);
  // A quit only sets the flag. The tick timer performs Shutdown, because stopping the run loop and
  // logging are not async-signal-safe.
  if (row && row->mode == SM_QuitApp) g_quitRequested = 1;
  if (row && row->mode == SM_TerminateApp) {
    WriteText("Terminating Identra on signal ");
    WriteText(row->name);
    WriteText("\n");
    // _exit skips atexit handlers and stdio flushing, neither of which may run inside a handler.
    _exit(1);
  }
  errno = saved;
}

}  // namespace

const char* SignalModeText(int32_t mode) {
  // Indexed by the SignalMode values 0 to 4, so the texts must stay in enum order.
  static const char* const kTexts[] = {"<default>", "ignored", "log only", "quit app", "terminate app"};
  return mode >= 0 && mode <= 4 ? kTexts[mode] : "<!invalid signal mode!>";
}

void sigLog::Append(int signal) {
  // fetch_add reserves a slot without a lock. For example, the 33rd signal before a drain gets at
  // = 32 and is dropped, and the store pulls the count back to 32 so it cannot keep growing.
  const int at = _count.fetch_add(1);
  if (at < kCapacity)
    _numbers[at] = signal;
  else
    _count.store(kCapacity);  // full until the next drain
}

void sigLog::Dump(const LogSource& log) {
  // The count can briefly exceed kCapacity between a fetch_add and the store that lowers it.
  const int count = std::min(_count.load(), kCapacity);
  for (int i = 0; i < count; ++i) {
    const SignalRow* row = RowOf(_numbers[i]);
    if (row) log.Logf(SEV_NOTICE, "Mach signal received (%s): response=%s", row->name, SignalModeText(row->mode));
  }
  _count.store(0);
}

// IdentraMain ---------------------------------------------------------------------------------

const char* IdentraMain::StateName(int32_t state) {
  // Returns null, not a placeholder text, for any value outside the enum.
  switch (state) {
    case ST_Init:
      return "ST_Init";
    case ST_Active:
      return "ST_Active";
    case ST_Suspended:
      return "ST_Suspended";
    case ST_Dead:
      return "ST_Dead";
    default:
      return nullptr;
  }
}

const char* IdentraMain::EventName(int32_t event) {
  switch (event) {
    case EV_EnvironCheckTimer:
      return "EV_EnvironCheckTimer";
    case EV_InitComplete:
      return "EV_InitComplete";
    case EV_Shutdown:
      return "EV_Shutdown";
    case EV_Suspend:
      return "EV_Suspend";
    case EV_Resume:
      return "EV_Resume";
    case EV_Resume2:
      return "EV_Resume2";
    case EV_UserCheckTimer:
      return "EV_UserCheckTimer";
    default:
      return nullptr;
  }
}

// All four timers share one callback, which tells them apart by address; the intervals are 5 s for
// the environment check, 1 s for the tick and 60 s for the user check.
IdentraMain::IdentraMain(int argc, const char* const* argv, InterfaceSource interfaces)
    : _argc(argc),
      _argv(argv),
      _environTimer(5.0, &IdentraMain::onTimerFire, this),
      _tickTimer(1.0, &IdentraMain::onTimerFire, this),
      _resumeTimer(99999999999.9, &IdentraMain::onTimerFire, this),
      _userCheckTimer(60.0, &IdentraMain::onTimerFire, this),
      _snapshot(new NetInterfaceEnum(false)),
      _interfaces(interfaces ? std::move(interfaces) : [](NetInterfaceEnum& snapshot) { snapshot.Load(); }) {}

IdentraMain::~IdentraMain() = default;

void IdentraMain::Logf(int32_t severity, const char* format, ...) const {
  char text[4096];
  va_list args;
  va_start(args, format);
  // Messages longer than 4095 bytes are truncated by vsnprintf.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  _fsm->Log().Log(severity, text);
}

bool IdentraMain::Initialize(Machine* machine) {
  _fsm = machine;
  _fsm->Log().SetChannel(LC_AppMain);
  _fsm->Log().SetName("IdentraMain");
  UserOptionsDir<1> options;
  // The options folder is created before ConfigFileFolders builds the config search path from it.
  UserOptionsDir<1>::Create();
  CTavoAuthConfig& config = g_TavoAuthConfig;
  // Layering order: the built-in defaults, then the command line, then the config file.
  // CheckUserIdentity applies the command line again, so its values win last.
  ParseParams::Exec(config, "Defaults", kConfigDefaultsText, 0);
  ParseParams::Exec(config, _argc, _argv);
  LoadConfigFile(config, ConfigFileFolders(UserOptionsDir<1>::Dir()));
  // Signal handlers are not installed yet, so the cancel check UserIdent gets cannot be true
  // during this first lookup.
  CheckUserIdentity();
  Logf(SEV_NOTICE, "Config revision (CR): %d, schema (CS): %d", static_cast<int>(config.CR),
       static_cast<int>(config.CS));
  // Handlers are installed before the timers join the run loop, so a quit that arrives now is kept
  // in g_quitRequested until the first tick.
  initSignals();
  _environTimer.AddToRunLoop();
  _tickTimer.AddToRunLoop();
  _userCheckTimer.AddToRunLoop();
  _notifications.registerForNotifications(this);
  // Only the addresses are recorded here; connection machines are created by resetAuthFSMs when
  // the environment check sees a changed snapshot.
  loadFSMs(config.RA, config.RP);
  // ST_Init ignores every other event, so nothing from the timers is handled before this
  // transition.
  _fsm->onEvent(EV_InitComplete, nullptr);
  return true;
}

int IdentraMain::Run() {
  // Blocks until CFRunLoopStop is called on this thread, then always returns 0.
  CFRunLoopRun();
  return 0;
}

void IdentraMain::Shutdown() {
  Logf(SEV_NOTICE, "Shutdown() in progress...");
  // When this is called from a timer callback, the loop stops once the callback returns, after the
  // remaining teardown below has run.
  CFRunLoopStop(CFRunLoopGetCurrent());
  _notifications.killNotifications();
  shutdownConnections();
}

void IdentraMain::shutdownConnections() {
  // A connected machine's logoff ends the process: held back until every machine has been told.
  WithImmediateExitDeferred([this] {
    // These events are AuthFSM_Outer's EV_Shutdown, not this class's event of the same name.
    for (const RefxPtr<AuthFSM_Outer>& outer : _machines) outer->onEvent(AuthFSM_Outer::EV_Shutdown, nullptr);
  });
}

void IdentraMain::NotifySuspendResume(bool suspend) {
  Logf(SEV_INFO, "IdentraMain received %s notification", suspend ? "suspend" : "resume");
  // A suspend and an inactive session both become EV_Suspend; a resume and an active session both
  // become EV_Resume.
  _fsm->onEvent(suspend ? EV_Suspend : EV_Resume, nullptr);
}

void IdentraMain::NotifySessionActiveInactive(bool active) {
  Logf(SEV_INFO, "IdentraMain received session %s notification", active ? "active" : "inactive");
  _fsm->onEvent(active ? EV_Resume : EV_Suspend, nullptr);
}

void IdentraMain::onTimerFire(WCFRunLoopTimer* timer, void* context) {
  auto* self = static_cast<IdentraMain*>(context);
  // The signal record is drained on every timer fire, so logged signals appear within a second at
  // most.
  if (!g_sigLog.Empty()) g_sigLog.Dump(self->_fsm->Log());
  if (timer == &self->_tickTimer) {
    // The first tick runs an environment check at once instead of waiting 5 s for the environment
    // timer.
    if (!self->_ticked) {
      self->_ticked = true;
      self->_fsm->onEvent(EV_EnvironCheckTimer, nullptr);
    }
    // The quit flag is read only here, so a quit signal takes effect within about one tick.
    if (g_quitRequested) {
      g_quitRequested = 0;
      self->Shutdown();
    }
  } else if (timer == &self->_environTimer) {
    self->_fsm->onEvent(EV_EnvironCheckTimer, nullptr);
  } else if (timer == &self->_userCheckTimer) {
    self->_fsm->onEvent(EV_UserCheckTimer, nullptr);
  } else if (timer == &self->_resumeTimer) {
    self->_fsm->onEvent(EV_Resume2, nullptr);
  }
}

void IdentraMain::process_event(int32_t state, int32_t event, int32_t* nextState, void*) {
  // nextState is written only on a transition; an event a state does not handle leaves the state
  // as it is.
  switch (state) {
    case ST_Init:
      if (event == EV_InitComplete) *nextState = ST_Active;
      break;
    case ST_Active:
      if (event == EV_EnvironCheckTimer) {
        // A fresh snapshot is compared with the one kept. On a difference, the new one is logged,
        // the machines are rebuilt and the new snapshot replaces the old; an equal one is
        // discarded.
        RefPtr<NetInterfaceEnum> snapshot(new NetInterfaceEnum(false));
        _interfaces(*snapshot);
        if (!(*snapshot == *_snapshot)) {
          snapshot->DumpStateToLog();
          resetAuthFSMs();
          _snapshot = snapshot;
        }
      } else if (event == EV_UserCheckTimer) {
        // Only a local identity is looked up again. For example, a start with the directory
        // unreachable yields a local user, and a later check that finds a domain or DN rebuilds
        // the connections.
        if (!IsLocalUser()) break;
        Logf(SEV_NOTICE, "Local user detected - checking for identity changes.");
        CheckUserIdentity();
        if (!IsLocalUser()) {
          Logf(SEV_NOTICE, "Identity changed from local user to directory user.");
          resetAuthFSMs();
        }
      } else if (event == EV_Suspend) {
        // The connections are told to shut down, but _machines keeps its entries until
        // resetAuthFSMs.
        shutdownConnections();
        *nextState = ST_Suspended;
      } else if (event == EV_Shutdown) {
        Shutdown();
        *nextState = ST_Dead;
      }
      break;
    case ST_Suspended:
      if (event == EV_Resume) {
        // Each resume re-arms the timer to fire EV_Resume2 in 5 s.
        _resumeTimer.AddToRunLoop();
        _resumeTimer.SetNextFireTime(5);
      } else if (event == EV_Resume2) {
        // Stopping the timer keeps it from firing EV_Resume2 again.
        _resumeTimer.Stop();
        *nextState = ST_Active;
        resetAuthFSMs();
        ImmediateExit(1);
      } else if (event == EV_Shutdown) {
        Shutdown();
        *nextState = ST_Dead;
      }
      break;
    case ST_Dead:
      // Once the machine is in ST_Dead, any event ends the process.
      ImmediateExit(1);
      break;
    default:
      break;
  }
}

void IdentraMain::loadFSMs(const char* text, uint16_t defaultPort) {
  // Entries are separated by ';' or ','. ParseCreate returns a null next pointer after the last
  // entry, which ends the loop; an entry with no host or a zero port is skipped.
  while (text && *text) {
    const char* next = nullptr;
    V7kAddrT address = V7kAddrT::ParseCreate(text, defaultPort, &next);
    if (!address.host.empty() && address.port != 0) {
      Logf(SEV_INFO, "Creating FSM for server %s:%d...", address.host.c_str(), address.port);
      _addresses.push_back(address);
    }
    text = next;
  }
}

void IdentraMain::resetAuthFSMs() {
  Logf(SEV_NOTICE, "Restarting all authentication objects");
  // Machines are terminated newest first; clear then drops the references.
  for (auto it = _machines.rbegin(); it != _machines.rend(); ++it) (*it)->onEvent(EV_AppTerminate, nullptr);
  _machines.clear();
  for (const V7kAddrT& address : _addresses) {
    AuthFSM_Signature signature;
    signature.appliance = address;
    RefxPtr<AuthFSM_Outer> outer = AuthFSM_Outer::Create(signature, &g_TavoAuthConfig, address.host.c_str());
    // The connect request is posted rather than sent, so it runs from the run loop after this
    // rebuild has returned.
    outer->PostEvent(0.00001, false, AuthFSM_Outer::EV_V7kConnectReq, nullptr);
    _machines.push_back(outer);
  }
}

bool IdentraMain::IsLocalUser() const {
  const CTavoAuthConfig::LocalUserT& user = g_TavoAuthConfig.LocalUser;
  // Local means that both the domain name and the user DN are empty, the same test AuthFSM_Inner
  // uses before logging on.
  return !user.domainName[0] && !user.userDN[0];
}

void IdentraMain::CheckUserIdentity() {
  CTavoAuthConfig& config = g_TavoAuthConfig;
  CTavoAuthConfig::LocalUserT& user = config.LocalUser;
  // The cancel check ends a lookup once a quit signal has been caught.
  UserIdent ident(_fsm->Log(), [] { return g_quitRequested != 0; });
  const bool found = ident.Initialize(config.UX);
  if (!found) Logf(SEV_ERROR, "UserIdent initialization failed!");
  ident.DebugDump();
  // The cache stands in for the directory at an offline start: a failed lookup or a local
  // user must not replace a directory identity kept there.
  const int32_t type = ident.GetIdentType();
  if (found && (type == AT_OD_NATIVE || type == AT_OD_VIA_AD)) ident.Save();
  user.SetUserName(ident.GetUserName().c_str());
  CopyIdentityText(user.groupName, ident.GetGroupName());
  CopyIdentityText(user.machineName, ident.GetMachineName());
  CopyIdentityText(user.domainName, ident.GetDomainName());
  CopyIdentityText(user.userDN, ident.GetDistinguishedName());
  user.identType = ident.GetIdentType();
  // Applying the command line again lets its values override those the lookup just stored.
  ParseParams::Exec(config, _argc, _argv);
  // Templates are applied last, so a set UQ or UM template replaces the looked-up DN.
  if (ApplyDistinguishedNameTemplates(config) > 0)
    Logf(SEV_INFO, "User or machine DNs have been overridden with DN template parameters");
  Logf(SEV_NOTICE, "Final user identity: User:%s, Group:%s, Domain:%s, Machine:%s, UserDN:%s, MachDN:%s",
       user.userName, user.groupName, user.domainName, user.machineName, user.userDN, user.machineDN);
}

void IdentraMain::initSignals() {
  // The map is completed before any sigaction call, so a handler that fires in the middle of the
  // install already finds its row.
  for (const SignalRow& row : sigTable)
    if (row.number > 0 && row.number < NSIG) g_rowByNumber[row.number] = &row;
  for (const SignalRow& row : sigTable) {
    // Signals this system lacks have no handler to install.
    if (row.mode == SM_Default || row.number == 0) continue;
    struct sigaction action {};
    action.sa_handler = &sigHandler;
    // SA_RESTART resumes system calls the handler interrupts instead of making them fail with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(row.number, &action, nullptr) != 0)
      Logf(SEV_ERROR, "WARNING:  Signal trap install failed for signal type %s", row.name);
  }
}
