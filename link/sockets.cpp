#include "link/sockets.h"

#include <cstdio>

#include "core/cabin_settings.h"
#include "core/findings.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"
#include "link/frames.h"
#include "link/link_state.h"

namespace zrn {

namespace {

using platform::kInvalidSocket;
using platform::Socket;

// Creates one non-blocking socket; logs the step's own failure codes.
bool createNonBlocking(Socket* s, const char* createError, const char* blockError) noexcept {
  *s = platform::udpSocket();
  if (*s == kInvalidSocket) {
    logf(createError, platform::socketLastError());
    return false;
  }
  if (!platform::socketNonBlocking(*s)) {
    // The open socket stays in *s after this failure, where closeSockets finds and closes it.
    logf(blockError, platform::socketLastError());
    return false;
  }
  return true;
}

// A start whose bind failed left its receive sockets unbound; they are replaced, not leaked.
void dropUnboundReceiveSockets() noexcept {
  for (Socket* s : {&linkProcess.sockets.generalReceiveSocket, &linkProcess.sockets.kinectReceiveSocket}) {
    // This also closes a general socket that did bind before the Kinect step of the same start
    // failed.
    if (*s != kInvalidSocket) platform::socketClose(*s);
    *s = kInvalidSocket;
  }
}

// Called only while receiveSocketsCreated is false, so it never drops sockets that an earlier
// start finished binding.
bool createReceiveSockets() noexcept {
  dropUnboundReceiveSockets();
  logf("Creando SOCKET recepcion general telvo...");
  linkProcess.sockets.generalReceiveSocket = platform::udpSocket();
  if (linkProcess.sockets.generalReceiveSocket == kInvalidSocket) {
    logf("ERROR SOCKETS S0x02: %d", platform::socketLastError());
    consolef("\nError al crear el socket...");
    return false;
  }
  if (!platform::socketNonBlocking(linkProcess.sockets.generalReceiveSocket)) {
    logf("ERROR SOCKETS S0x03: %d", platform::socketLastError());
    return false;
  }
  // Without Kinect mode the slot keeps the kInvalidSocket set above, and bindReceiveSockets skips
  // it under the same setting.
  if (cabin.settings.motorbike.kinectModeMotorbike) {
    logf("Creando SOCKET recepción KINECT...");
    linkProcess.sockets.kinectReceiveSocket = platform::udpSocket();
    if (linkProcess.sockets.kinectReceiveSocket == kInvalidSocket) {
      logf("ERROR SOCKETS S0x04: %d", platform::socketLastError());
      consolef("\nError al crear el socket...");
      return false;
    }
    if (!platform::socketNonBlocking(linkProcess.sockets.kinectReceiveSocket)) {
      logf("ERROR SOCKETS S0x05: %d", platform::socketLastError());
      return false;
    }
  }
  logf("SOCKET recepción creados correctamente");
  return true;
}

bool createSockets() noexcept {
  if (!platform::socketsInit()) {
    logf("ERROR SOCKETS S0x01: %d-%d", platform::lastErrorCode(), platform::socketLastError());
    consolef("\nEs necesaria la version 2.2 de winsock instalada en el ordenador...");
    return false;
  }
  // After an earlier complete start these sockets are still bound, and creating them again would
  // overwrite their handles.
  if (linkProcess.sockets.receiveSocketsCreated) {
    logf("SOCKET servidor ya estaba creado, por lo que no se creará nuevamente");
  } else if (!createReceiveSockets()) {
    return false;
  }
  logf("Creando SOCKET comandos...");
  // This slot and those below are overwritten without a close, so they must be empty here, as
  // closeSockets leaves them.
  if (!createNonBlocking(&linkProcess.sockets.remoteSocketCommand, "ERROR SOCKETS S0x06: %d",
                         "ERROR SOCKETS S0x07: %d"))
    return false;
  logf("SOCKET comandos creado correctamente");
  logf("Creando SOCKET CALIBRATOR...");
  if (!createNonBlocking(&linkProcess.sockets.calibratorSocket, "ERROR SOCKETS S0x10: %d", "ERROR SOCKETS S0x11: %d"))
    return false;
  logf("SOCKET CALIBRATOR creado correctamente");
  const int count = cabin.moduleCount;
  // The module type is not looked at: a module of negative type gets a socket too, but
  // setEndpoints leaves its endpoint empty.
  for (int i = 0; i < count && i < kMaxModuleSockets; ++i) {
    Socket& s = linkProcess.sockets.moduleClientSocket[i];
    s = platform::udpSocket();
    logf("Creando SOCKET cliente para conexión con módulo %d", i);
    if (s == kInvalidSocket) {
      logf("ERROR SOCKETS S0x04: %d", platform::socketLastError());
      consolef("\nError al crear el socket cliente del modulo %d (paso 1/2)...", i);
      return false;
    }
    // A failure does not undo earlier rounds: if module 2 fails here, sockets 0 to 2 stay in their
    // slots for closeSockets.
    if (!platform::socketNonBlocking(s)) {
      logf("ERROR SOCKETS S0x05: %d", platform::socketLastError());
      consolef("\nError al crear el socket cliente del modulo %d (paso 2/2)...", i);
      return false;
    }
    logf("Socket cliente creado correctamente");
  }
  return true;
}

// One host per receive port: with address reuse a second process would bind beside the
// first and take its answers. False (logged) when another process of the library holds
// the port; a port chosen by the system (0) is nobody else's.
// What a start that failed on its receive ports names as the cause (zrnGetLastStartError).
constexpr FindingKind kPortHeld{"port-held", Severity::kFatal,
                                "the receive port is held by another process of the library (its library may be "
                                "closed, but the process holds the port until it ends)",
                                "", "end the other host process, or give this cabin other ports"};
constexpr FindingKind kBindFailed{"bind-failed", Severity::kFatal, "the receive port could not be bound", "",
                                  "another program may use the port"};

bool takeHostLock(int port, const char* heldLine, const char* failedLine) noexcept {
  if (port == 0) return true;
  int pid = 0;
  const int r = platform::hostLockTake(static_cast<uint16_t>(port), &pid);
  if (r == 1) return true;
  if (r < 0) {
    logf(failedLine, port, pid);  // no lock from the system: the start goes on without it
    return true;
  }
  if (pid > 0)
    logf("%s (pid %d)", heldLine, pid);
  else
    logf("%s", heldLine);
  char subject[48];
  if (pid > 0)
    std::snprintf(subject, sizeof subject, "port %d, process %d", port, pid);
  else
    std::snprintf(subject, sizeof subject, "port %d", port);
  noteFinding(kPortHeld, {}, nullptr, subject);
  return false;
}

bool bindReceiveSockets() noexcept {
  if (linkProcess.sockets.receiveSocketsCreated) return true;
  char held[128];
  const int port = linkProcess.sockets.generalReceivePort;
  std::snprintf(held, sizeof held, "ERROR SOCKETS S2x12: el puerto %d ya lo recibe otro proceso con ZRNTelvo", port);
  if (!takeHostLock(port, held, "ERROR SOCKETS S2x13: no hay bloqueo del puerto %d (%d); se sigue sin él"))
    return false;
  if (!platform::socketReuseAddress(linkProcess.sockets.generalReceiveSocket))
    logf("ERROR SOCKETS S2x10: %d", platform::socketLastError());
  if (!platform::socketBind(linkProcess.sockets.generalReceiveSocket,
                            platform::Endpoint{0, linkProcess.sockets.generalReceivePort})) {
    logf("ERROR SOCKETS S2x11: %d-%d en puerto: %d", -1, platform::socketLastError(), port);
    char subject[16];
    std::snprintf(subject, sizeof subject, "port %d", port);
    noteFinding(kBindFailed, {}, nullptr, subject);
    return false;
  }
  logf("SOCKET recepcion general TELVO arrancado en puerto: %d", port);
  if (cabin.settings.motorbike.kinectModeMotorbike) {
    const int kport = cabin.settings.motorbike.kinectPort;
    std::snprintf(held, sizeof held, "ERROR SOCKETS S2x22: el puerto %d ya lo recibe otro proceso con ZRNTelvo", kport);
    if (!takeHostLock(kport, held, "ERROR SOCKETS S2x23: no hay bloqueo del puerto %d (%d); se sigue sin él"))
      return false;
    if (!platform::socketReuseAddress(linkProcess.sockets.kinectReceiveSocket))
      logf("ERROR SOCKETS S2x20: %d", platform::socketLastError());
    if (!platform::socketBind(linkProcess.sockets.kinectReceiveSocket,
                              platform::Endpoint{0, static_cast<uint16_t>(kport)})) {
      logf("ERROR SOCKETS S2x21: %d-%d en puerto: %d", -1, platform::socketLastError(), kport);
      char subject[16];
      std::snprintf(subject, sizeof subject, "port %d", kport);
      noteFinding(kBindFailed, {}, nullptr, subject);
      return false;
    }
    logf("SOCKET recepcion KINECT arrancado en puerto: %d", kport);
  }
  linkProcess.sockets.receiveSocketsCreated = true;
  return true;
}

void setEndpoints() noexcept {
  // Nothing carries over from an earlier cabin: a module or motion controller this
  // configuration does not declare is never sent to.
  for (platform::Endpoint& e : linkProcess.sockets.moduleEndpoint) e = {};
  linkProcess.sockets.motionCommandEndpoint = {};
  const int count = cabin.moduleCount;
  for (int i = 0; i < count && i < kMaxModules; ++i) {
    const ModuleRecord& m = cabin.modules[i];
    if (isFakeModule(m.type)) {
      consolef("\nNo se arranca cliente UDP con modulo %d - se ha especificado tipo FAKE (-1)", i);
      logf("initCommSystem: No se arranca cliente UDP con modulo %d - se ha especificado tipo FAKE (-1)", i);
      continue;
    }
    if (!isVirtualModule(m.type)) {
      consolef("\nArrancando cliente UDP comunicacion con modulo %d :: %s:%d...", i, m.address, kModulePort);
      linkProcess.sockets.moduleEndpoint[i] = endpointOf(m.address, kModulePort);
      consolef("OK");
      logf("initCommSystem: Arrancando cliente UDP comunicacion con modulo  %d :: %s:%d...OK", i, m.address,
           kModulePort);
    } else {
      consolef("\nArrancando cliente UDP comunicacion con modulo VIRTUAL %d :: %s:%d...", i, m.address, m.port);
      linkProcess.sockets.moduleEndpoint[i] = endpointOf(m.address, static_cast<uint16_t>(m.port));
      consolef("OK");
      logf("initCommSystem: Arrancando cliente UDP comunicacion con modulo VIRTUAL %d :: %s:%d...OK", i,
           m.address, m.port);
    }
    if (m.type == 5 || m.type == 8)
      linkProcess.sockets.motionCommandEndpoint = endpointOf(m.address, kMotionCommandPort);
  }
  consolef("\nArrancando cliente UDP comunicacion con Calibrador :: %s:%d...", cabin.settings.calibrator.ip,
           kCalibratorPort);
  linkProcess.sockets.calibratorEndpoint = endpointOf(cabin.settings.calibrator.ip, kCalibratorPort);
  consolef("OK");
  logf("initCommSystem: Arrancando cliente UDP comunicacion con Calibrador :: %s:%d...OK", cabin.settings.calibrator.ip,
       kCalibratorPort);
}

// Up to 50 rounds of shutdown and close; stops at the first close that succeeds.
// A slot that holds no socket (never created, or already closed) is left alone: on
// POSIX a stale number may by now belong to another file of the host.
bool closeWithAttempts(Socket* s, const char* line, int module) noexcept {
  // An empty slot counts as closed, so closeSockets can run twice, or after a start that failed
  // early, and still return true.
  if (*s == kInvalidSocket) return true;
  bool closed = false;
  for (int attempt = 1; attempt <= kCloseAttempts && !closed; ++attempt) {
    // The result of the shutdown is ignored; only the close decides whether another attempt
    // follows.
    platform::socketShutdown(*s);
    closed = platform::socketClose(*s);
    const int result = closed ? 0 : -1;  // the log keeps the socket layer's own result codes
    // The line must match the module argument: three %d for a module index, two when module is -1.
    if (module >= 0)
      logf(line, attempt, module, result);
    else
      logf(line, attempt, result);
  }
  *s = kInvalidSocket;
  // The slot was emptied even if every attempt failed, so a later closeSockets does not try that
  // socket again and reports it as closed.
  return closed;
}

}  // namespace

platform::Endpoint endpointOf(const char* dotted, uint16_t port) noexcept {
  platform::Endpoint e;
  e.port = port;
  if (!platform::parseIPv4(dotted, &e.addr)) e.addr = 0xFFFFFFFFu;
  return e;
}

// The signal slots are invalidated before any socket or endpoint changes and resolved again as the
// last step. After a failed start they therefore stay invalidated.
bool initCommSystem() noexcept {
  invalidateSignalSlots();
  if (!createSockets()) return false;
  consolef("\nSubsistema socket PC inicializado con exito...");
  if (!bindReceiveSockets()) {
    consolef("ERROR");
    return false;
  }
  consolef("OK");
  setEndpoints();
  resolveSignalSlots();
  return true;
}

bool closeSockets() noexcept {
  dropSignalSlots();
  bool ok = true;
  for (int i = 0; i < kMaxModuleSockets; ++i)
    ok &= closeWithAttempts(&linkProcess.sockets.moduleClientSocket[i],
                            "_closeCon: Intento %d para cerrar socket cliente de modulo %d con resultado %d", i);
  ok &= closeWithAttempts(&linkProcess.sockets.calibratorSocket,
                          "_closeCon: Intento %d para cerrar socket Calibrator con resultado %d", -1);
  ok &= closeWithAttempts(&linkProcess.sockets.remoteSocketCommand,
                          "_closeCon: Intento %d para cerrar socket RemoteSocketCommand con resultado %d", -1);
  return ok;
}

}  // namespace zrn
