/*
 * Runs one logon session with a web filter appliance over an existing TCP machine. After
 * initialize posts EV_Start, a non-local user gets an optional logoff, then a logon, and then a 40
 * s wait for the appliance's STAT reply. Received data arrives as EV_TcpDataRx. parseRxData
 * gathers split frames in _partial, classifies the frame and turns a STAT into EV_LogonAckRx or
 * EV_ProtoFail, which is posted back to the machine. After the ack, heartbeats follow the timer.
 * LogoffDecision keeps one process-wide record of accepted logons, which decides whether a logoff
 * must come before the next logon. Every failure path goes through DeadStateExit, which ends the
 * process.
 */
#include "client/AuthFSM_Inner.h"

#include <cstring>

#include "LogonRetryCalculator.h"
#include "support/ImmediateExit.h"

namespace {

// The bytes could be the beginning of one frame whose rest has not arrived yet: 'Q', the
// offset byte, the magic "LH" under that offset, and fewer bytes than the length declares.
bool IsFramePrefix(const uint8_t* bytes, size_t count) {
  // Bytes not starting with 'Q' can never grow into a frame, and are classified as they are.
  if (count == 0 || bytes[0] != 'Q') return false;
  // A lone 'Q' may still be the start of a frame.
  if (count < 2) return true;
  // Each later byte is stored plus k. For example, bytes[1] = 'G' gives k = 2, and bytes[2] must
  // then be 'N'.
  const uint8_t k = static_cast<uint8_t>(bytes[1] - 'E');
  if (count > 2 && static_cast<uint8_t>(bytes[2] - k) != 'L') return false;
  if (count > 3 && static_cast<uint8_t>(bytes[3] - k) != 'H') return false;
  // Too short to hold the length field, so it is kept as a prefix.
  if (count < CPacketLumo::kFrameOverhead) return true;
  // The length is big-endian in bytes 8 and 9, each with k removed.
  const size_t length = (static_cast<size_t>(static_cast<uint8_t>(bytes[8] - k)) << 8) |
                        static_cast<uint8_t>(bytes[9] - k);
  // A frame declaring length L is complete at L + kFrameOverhead bytes; any bytes beyond that are
  // passed on to classification.
  return count < length + CPacketLumo::kFrameOverhead;
}

}  // namespace

// LogoffDecision -----------------------------------------------------------------------------

AcceptedLogons<std::string>& LogoffDecision::States() {
  // A function-local static, so every machine in the process shares one record, built on first
  // use.
  static AcceptedLogons<std::string> states;
  return states;
}

bool LogoffDecision::SendLogoff(const std::string& peer, const std::string& local, uint32_t hash) {
  return LogoffBeforeLogon(States(), peer, local, hash);
}

void LogoffDecision::OnServerLogonAck(const std::string& peer, const std::string& local, uint32_t hash) {
  RecordAcceptedLogon(States(), peer, local, hash);
}

const LogoffDecision::tLogonState* LogoffDecision::find(const std::string& peer) {
  const auto it = States().find(peer);
  return it == States().end() ? nullptr : &it->second;
}

// AuthFSM_Inner ------------------------------------------------------------------------------

RefxPtr<AuthFSM_Inner> AuthFSM_Inner::Create(const RefxPtr<TcpClientFSM>& tcp, uint32_t heartbeatMs, const char* name,
                                             CTavoAuthConfig* config) {
  // MakeMachine attaches the machine, and the log gets its name and channel before the caller can
  // use it.
  RefxPtr<AuthFSM_Inner> machine = MakeMachine(new AuthFSM_Inner(tcp, heartbeatMs, name, config));
  machine->Log().SetName("AuthFSM_Inner");
  machine->Log().SetChannel(LC_V7K_Proto);
  return machine;
}

AuthFSM_Inner::AuthFSM_Inner(const RefxPtr<TcpClientFSM>& tcp, uint32_t heartbeatMs, const char* name,
                             CTavoAuthConfig* config)
    : _tcp(tcp),
      _heartbeat(heartbeatMs / 1000.0, &AuthFSM_Inner::heartbeatTimerThunk, this),
      _config(config),
      _packet(kMacDialect, [] { return static_cast<uint8_t>(SeededRand()); }) {
  // snprintf truncates a long name to the buffer; a null name becomes empty.
  snprintf(_name, sizeof _name, "%s", name ? name : "");
}

AuthFSM_Inner::~AuthFSM_Inner() {
  _log.Log(SEV_DEBUG, "AuthFSM_Inner destroyed");
  // Stopping the timer keeps the thunk from being called with a pointer to this destroyed object.
  _heartbeat.Stop();
}

void AuthFSM_Inner::initialize(Machine* fsm) {
  _fsm = fsm;
  // EV_Start is posted, not sent, so it is handled after initialize returns. The heartbeat timer
  // runs from now on, but only ST_HeartbeatPending answers it.
  _fsm->PostEvent(0.00001, false, EV_Start, nullptr);
  _log.SetChannel(LC_V7K_Proto);
  _heartbeat.AddToRunLoop();
}

void AuthFSM_Inner::heartbeatTimerThunk(WCFRunLoopTimer*, void* self) {
  auto* inner = static_cast<AuthFSM_Inner*>(self);
  // Skips fires that come before a machine is attached.
  if (inner->_fsm) inner->_fsm->onEvent(EV_HeartbeatTimer, nullptr);
}

void AuthFSM_Inner::process_event(int32_t state, int32_t event, int32_t* nextState, void*) {
  const CTavoAuthConfig::LocalUserT& user = _config->LocalUser;
  switch (state) {
    case ST_Init:
      if (event != EV_Start) break;
      // A local user stays in ST_Init and nothing is sent.
      if (!user.domainName[0] && !user.userDN[0]) {
        _log.Log(SEV_INFO, "Local user detected; no operation to perform.");
        break;
      }
      // The logoff, when needed, goes out before the logon on the same connection.
      if (LogoffDecision::SendLogoff(tcp()->GetPeerAddrText(), tcp()->GetLocalAddrText(), user.GetUserIdentityHash()))
        sendLogoff();
      sendLogon();
      // The time-out is posted unconditionally; once the ack has moved the machine to
      // ST_HeartbeatPending, that state ignores it.
      _fsm->PostEvent(40.0, false, EV_LogonAckTimeout, nullptr);
      *nextState = ST_LogonAckPending;
      break;
    case ST_LogonAckPending:
      switch (event) {
        case EV_TcpDataRx: {
          const int32_t result = parseRxData();
          // A partial frame was stored; the state waits for the next EV_TcpDataRx.
          if (result == kAwaitMore) break;
          if (result == EV_LogonAckRx || result == EV_ProtoFail) {
            // The result is posted back so this state's own cases handle it.
            _fsm->PostEvent(0.00001, false, result, nullptr);
            break;
          }
          // Any other result, EV_NULL included (an unknown command, or no data), ends the machine.
          char name[128];
          _log.Logf(SEV_ERROR, "ERROR: Unexpected event %s returned from parseRxData",
                    FSM_NameOrUnknown(KnownEventName(result), "EV", result, name, sizeof name));
          DeadStateExit(nextState);
          break;
        }
        case EV_LogonAckRx:
          // Records the accepted logon by peer, local address and identity hash, which the next
          // SendLogoff consults.
          LogoffDecision::OnServerLogonAck(tcp()->GetPeerAddrText(), tcp()->GetLocalAddrText(),
                                           user.GetUserIdentityHash());
          _ackReceived = true;
          *nextState = ST_HeartbeatPending;
          break;
        case EV_LogonAckTimeout:
          _log.Log(SEV_INFO, "Server timed out responding to logon packet.  Overload suspected");
          _ackTimeout = true;
          DeadStateExit(nextState);
          break;
        case EV_ProtoFail:
          DeadStateExit(nextState);
          break;
        case EV_LogoffReq:
          sendLogoff();
          DeadStateExit(nextState);
          break;
        default:
          break;
      }
      break;
    case ST_HeartbeatPending:
      if (event == EV_HeartbeatTimer) {
        // Each heartbeat carries 0 ms.
        writeHeartbeat(0);
      } else if (event == EV_LogoffReq) {
        sendLogoff();
        DeadStateExit(nextState);
      }
      break;
    default:
      break;
  }
}

void AuthFSM_Inner::DeadStateExit(int32_t* nextState) {
  *nextState = ST_Dead;
  // The shutdown signal is raised before the process exits.
  _fsm->raise_signal(SG_Shutdown);
  ImmediateExit(1);
}

void AuthFSM_Inner::V7100_Write(uint32_t command, const CParam* table) {
  // A zero length means no packet was built, and nothing is sent.
  const uint32_t length = _packet.ConstructFullPacket(command, table);
  if (length) tcp()->SendData(_packet.Frame(), length);
}

void AuthFSM_Inner::sendLogon() {
  const CTavoAuthConfig::LocalUserT& user = _config->LocalUser;
  LgonIdentity identity;
  // Only the low byte of the identity type is sent; for example, 0x00010203 is sent as 0x03.
  identity.type = static_cast<uint8_t>(user.identType & 0xFF);
  identity.userName = user.userName;
  identity.domainName = user.domainName;
  identity.userDN = user.userDN;
  identity.groupName = user.groupName;
  identity.computerName = user.machineName;
  identity.fullName = user.fullName;
  identity.computerDN = user.machineDN;
  const LgonTable table(identity, LgonOrder::Mac);
  V7100_Write(kCmdLgon, table.Rows());
  _log.Log(SEV_NOTICE, "Logon packet sent to web filter");
  _log.Logf(SEV_DEBUG, "LGON packet contents: %s\n", table.Contents().c_str());
}

void AuthFSM_Inner::sendLogoff() {
  const LgofTable table(kMacDialect.logoffReason);
  V7100_Write(kCmdLgof, table.Rows());
  _log.Log(SEV_NOTICE, "Logoff packet sent to web filter");
}

void AuthFSM_Inner::writeHeartbeat(uint32_t milliseconds) {
  _log.Log(SEV_DEBUG, "Sending heartbeat...");
  const BeatTable table(milliseconds);
  V7100_Write(kCmdBeat, table.Rows());
}

int32_t AuthFSM_Inner::parseRxData() {
  // With no new data and nothing pending, EV_NULL is returned without reading.
  if (tcp()->DataAvailable() == 0 && _partial.empty()) return EV_NULL;
  const HeapBuff<uint8_t> block = tcp()->Read();
  std::vector<uint8_t> bytes = std::move(_partial);
  // A moved-from vector is valid but unspecified, so it is cleared before the next append.
  _partial.clear();
  bytes.insert(bytes.end(), block.data(), block.data() + block.size());
  // A reply split over several reads: wait for the rest (the logon-ack time-out bounds it).
  if (IsFramePrefix(bytes.data(), bytes.size())) {
    // All bytes are kept, old and new, so the next read appends to the same frame.
    _partial = std::move(bytes);
    return kAwaitMore;
  }
  const RxMessage message = ClassifyReceive(_packet, bytes.data(), bytes.size());
  switch (message.kind) {
    case RxKind::BadFrame:
    case RxKind::BadMagic:
      _log.Logf(SEV_ERROR, "Unknown packet type received from server in response to logon request: [%02x %02x]", 0,
                message.kind == RxKind::BadMagic ? message.magic & 0xFF : 0);
      return EV_ProtoFail;
    case RxKind::Stat:
      // Status 0 acknowledges the logon; anything else, a malformed reply included, is a protocol
      // failure.
      return V7100_Read_STAT() == 0 ? EV_LogonAckRx : EV_ProtoFail;
    case RxKind::OtherCommand:
      break;
  }
  // The four command bytes print high byte first.
  _log.Logf(SEV_NOTICE, "Unknown event '%c%c%c%c' received.\n", static_cast<char>(message.command >> 24),
            static_cast<char>(message.command >> 16), static_cast<char>(message.command >> 8),
            static_cast<char>(message.command));
  return EV_NULL;
}

int32_t AuthFSM_Inner::V7100_Read_STAT() {
  // The configured RH is passed in as the default interval.
  const StatReply reply = ReadStatReply(_packet.Params(), _packet.Payload(), _packet.PayloadLength(), _config->RH);
  if (reply.outcome == StatOutcome::Malformed) return kResultFail;
  if (reply.status != 0) {
    _log.Logf(SEV_NOTICE, "'STAT' error: code:%li message:\"%s\".", static_cast<long>(reply.status),
              reply.errorText.c_str());
    if (reply.status == 1) _log.Log(SEV_NOTICE, "'STAT' 1: Client Version Is Old.  Terminating.");
    return kResultFail;
  }
  _log.Log(SEV_NOTICE, "'STAT' SUCCESS received: user identity accepted by web filter appliance");
  const uint32_t configured = _config->RH;
  // The reply's interval is stored first, so an RH in the configuration text parsed next overrides
  // it.
  _config->RH = reply.heartbeat;
  if (!reply.configText.empty()) ParseParams::Exec(*_config, "STAT packet", reply.configText.c_str(), 0);
  // An interval the appliance sets (its RH, or RH in its configuration text) beats at most
  // once a second; 0 keeps its meaning, and a configured one stays as it is.
  if (_config->RH != configured && _config->RH > 0 && _config->RH < kMinApplianceHeartbeatMs) {
    _log.Logf(SEV_NOTICE, "Heartbeat interval of %u ms from the web filter is taken as %u ms", _config->RH,
              kMinApplianceHeartbeatMs);
    _config->RH = kMinApplianceHeartbeatMs;
  }
  return 0;
}
