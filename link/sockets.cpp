#include "link/sockets.h"

#include <cstdio>

#include "core/settings.h"
#include "core/log.h"
#include "core/records.h"
#include "link/frames.h"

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
    logf(blockError, platform::socketLastError());
    return false;
  }
  return true;
}

// A start whose bind failed left its receive sockets unbound; they are replaced, not leaked.
void dropUnboundReceiveSockets() noexcept {
  for (Socket* s : {&sockets.generalReceiveSocket, &sockets.kinectReceiveSocket}) {
    if (*s != kInvalidSocket) platform::socketClose(*s);
    *s = kInvalidSocket;
  }
}

bool createReceiveSockets() noexcept {
  dropUnboundReceiveSockets();
  logf("Creando SOCKET recepcion general telvo...");
  sockets.generalReceiveSocket = platform::udpSocket();
  if (sockets.generalReceiveSocket == kInvalidSocket) {
    logf("ERROR SOCKETS S0x02: %d", platform::socketLastError());
    consolef("\nError al crear el socket...");
    return false;
  }
  if (!platform::socketNonBlocking(sockets.generalReceiveSocket)) {
    logf("ERROR SOCKETS S0x03: %d", platform::socketLastError());
    return false;
  }
  if (motorbikeSettings.kinectModeMotorbike) {
    logf("Creando SOCKET recepción KINECT...");
    sockets.kinectReceiveSocket = platform::udpSocket();
    if (sockets.kinectReceiveSocket == kInvalidSocket) {
      logf("ERROR SOCKETS S0x04: %d", platform::socketLastError());
      consolef("\nError al crear el socket...");
      return false;
    }
    if (!platform::socketNonBlocking(sockets.kinectReceiveSocket)) {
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
  if (sockets.receiveSocketsCreated) {
    logf("SOCKET servidor ya estaba creado, por lo que no se creará nuevamente");
  } else if (!createReceiveSockets()) {
    return false;
  }
  logf("Creando SOCKET comandos...");
  if (!createNonBlocking(&sockets.remoteSocketCommand, "ERROR SOCKETS S0x06: %d", "ERROR SOCKETS S0x07: %d"))
    return false;
  logf("SOCKET comandos creado correctamente");
  logf("Creando SOCKET CALIBRATOR...");
  if (!createNonBlocking(&sockets.sockCal, "ERROR SOCKETS S0x10: %d", "ERROR SOCKETS S0x11: %d")) return false;
  logf("SOCKET CALIBRATOR creado correctamente");
  const int count = moduleCount;
  for (int i = 0; i < count && i < kMaxModuleSockets; ++i) {
    Socket& s = sockets.moduleClientSocket[i];
    s = platform::udpSocket();
    logf("Creando SOCKET cliente para conexión con módulo %d", i);
    if (s == kInvalidSocket) {
      logf("ERROR SOCKETS S0x04: %d", platform::socketLastError());
      consolef("\nError al crear el socket cliente del modulo %d (paso 1/2)...", i);
      return false;
    }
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
  return false;
}

bool bindReceiveSockets() noexcept {
  if (sockets.receiveSocketsCreated) return true;
  char held[128];
  const int port = sockets.generalReceivePort;
  std::snprintf(held, sizeof held, "ERROR SOCKETS S2x12: el puerto %d ya lo recibe otro proceso con ZRNTelvo", port);
  if (!takeHostLock(port, held, "ERROR SOCKETS S2x13: no hay bloqueo del puerto %d (%d); se sigue sin él"))
    return false;
  if (!platform::socketReuseAddress(sockets.generalReceiveSocket))
    logf("ERROR SOCKETS S2x10: %d", platform::socketLastError());
  if (!platform::socketBind(sockets.generalReceiveSocket, platform::Endpoint{0, sockets.generalReceivePort})) {
    logf("ERROR SOCKETS S2x11: %d-%d en puerto: %d", -1, platform::socketLastError(), port);
    return false;
  }
  logf("SOCKET recepcion general TELVO arrancado en puerto: %d", port);
  if (motorbikeSettings.kinectModeMotorbike) {
    const int kport = motorbikeSettings.kinectPort;
    std::snprintf(held, sizeof held, "ERROR SOCKETS S2x22: el puerto %d ya lo recibe otro proceso con ZRNTelvo", kport);
    if (!takeHostLock(kport, held, "ERROR SOCKETS S2x23: no hay bloqueo del puerto %d (%d); se sigue sin él"))
      return false;
    if (!platform::socketReuseAddress(sockets.kinectReceiveSocket))
      logf("ERROR SOCKETS S2x20: %d", platform::socketLastError());
    if (!platform::socketBind(sockets.kinectReceiveSocket,
                              platform::Endpoint{0, static_cast<uint16_t>(kport)})) {
      logf("ERROR SOCKETS S2x21: %d-%d en puerto: %d", -1, platform::socketLastError(), kport);
      return false;
    }
    logf("SOCKET recepcion KINECT arrancado en puerto: %d", kport);
  }
  sockets.receiveSocketsCreated = true;
  return true;
}

void setEndpoints() noexcept {
  // Nothing carries over from an earlier cabin: a module or motion controller this
  // configuration does not declare is never sent to.
  for (platform::Endpoint& e : sockets.moduleEndpoint) e = {};
  sockets.motionCommandEndpoint = {};
  const int count = moduleCount;
  for (int i = 0; i < count && i < kMaxModules; ++i) {
    const ModuleRecord& m = moduleTable[i];
    if (m.type < 0) {
      consolef("\nNo se arranca cliente UDP con modulo %d - se ha especificado tipo FAKE (-1)", i);
      logf("initCommSystem: No se arranca cliente UDP con modulo %d - se ha especificado tipo FAKE (-1)", i);
      continue;
    }
    if (m.type < 99) {
      consolef("\nArrancando cliente UDP comunicacion con modulo %d :: %s:%d...", i, m.address, kModulePort);
      sockets.moduleEndpoint[i] = endpointOf(m.address, kModulePort);
      consolef("OK");
      logf("initCommSystem: Arrancando cliente UDP comunicacion con modulo  %d :: %s:%d...OK", i, m.address,
           kModulePort);
    } else {
      consolef("\nArrancando cliente UDP comunicacion con modulo VIRTUAL %d :: %s:%d...", i, m.address, m.port);
      sockets.moduleEndpoint[i] = endpointOf(m.address, static_cast<uint16_t>(m.port));
      consolef("OK");
      logf("initCommSystem: Arrancando cliente UDP comunicacion con modulo VIRTUAL %d :: %s:%d...OK", i,
           m.address, m.port);
    }
    if (m.type == 5 || m.type == 8) sockets.motionCommandEndpoint = endpointOf(m.address, kMotionCommandPort);
  }
  consolef("\nArrancando cliente UDP comunicacion con Calibrador :: %s:%d...", calibratorSettings.ip,
           kCalibratorPort);
  sockets.calibratorEndpoint = endpointOf(calibratorSettings.ip, kCalibratorPort);
  consolef("OK");
  logf("initCommSystem: Arrancando cliente UDP comunicacion con Calibrador :: %s:%d...OK", calibratorSettings.ip,
       kCalibratorPort);
}

// Up to 50 rounds of shutdown and close; stops at the first close that succeeds.
// A slot that holds no socket (never created, or already closed) is left alone: on
// POSIX a stale number may by now belong to another file of the host.
bool closeWithAttempts(Socket* s, const char* line, int module) noexcept {
  if (*s == kInvalidSocket) return true;
  bool closed = false;
  for (int attempt = 1; attempt <= kCloseAttempts && !closed; ++attempt) {
    platform::socketShutdown(*s);
    closed = platform::socketClose(*s);
    const int result = closed ? 0 : -1;  // the log keeps the socket layer's own result codes
    if (module >= 0)
      logf(line, attempt, module, result);
    else
      logf(line, attempt, result);
  }
  *s = kInvalidSocket;
  return closed;
}

}  // namespace

platform::Endpoint endpointOf(const char* dotted, uint16_t port) noexcept {
  platform::Endpoint e;
  e.port = port;
  if (!platform::parseIPv4(dotted, &e.addr)) e.addr = 0xFFFFFFFFu;
  return e;
}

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

bool closeCon() noexcept {
  invalidateSignalSlots();
  bool ok = true;
  for (int i = 0; i < kMaxModuleSockets; ++i)
    ok &= closeWithAttempts(&sockets.moduleClientSocket[i],
                            "_closeCon: Intento %d para cerrar socket cliente de modulo %d con resultado %d", i);
  ok &= closeWithAttempts(&sockets.sockCal, "_closeCon: Intento %d para cerrar socket Calibrator con resultado %d", -1);
  ok &= closeWithAttempts(&sockets.remoteSocketCommand,
                          "_closeCon: Intento %d para cerrar socket RemoteSocketCommand con resultado %d", -1);
  return ok;
}

}  // namespace zrn
