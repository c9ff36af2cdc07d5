#include "run/lifecycle.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cabin/cabin.h"
#include "cabin/cabin_state.h"
#include "cabin/host_watchdog.h"
#include "calibration/declaration_file.h"
#include "config/loader.h"
#include "core/clock.h"
#include "core/findings.h"
#include "core/log.h"
#include "core/state.h"
#include "link/discovery.h"
#include "link/link_state.h"
#include "link/motion_channel.h"
#include "link/sockets.h"
#include "platform/platform.h"
#include "run/diagnostics.h"
#include "run/workers.h"
#include "run/run_state.h"

namespace zrn {
namespace {

constexpr const char* kDefaultConfigPath = "./ZRNTelvoConfig.ini";
constexpr const char* kDefaultDefaultConfigPath = "./ZRNTelvoConfigDefault.ini";
constexpr const char* kDefaultLocalConfigPath = "./ZRNTelvoConfigLocal.ini";

bool readConfiguration() noexcept {
  try {
    return loadConfiguration();
  } catch (...) {
    return false;  // an allocation failure while reading counts as a configuration error
  }
}

// Stops what a failed start left running, so that the records can be reset safely.
void settleFailedStart() noexcept {
  if (runProcess.commThreadRun || runProcess.calibThreadRun) stopWorkers();
  if (runProcess.socketsOpen) {
    closeSockets();
    runProcess.socketsOpen = false;
  }
}

void probePedalsOnce() noexcept {
  const bool found = probePedals();
  if (found)
    logf("startZRNTelvo: Se encontraron pedales FANATEC con motores rumbling compatibles...");
  else
    logf("startZRNTelvo: NO se encontraron pedales FANATEC con motores rumbling compatibles...");
  process.pedalsFound = found;
}

// True when every searched module answered; start goes on either way.
bool searchModules() noexcept {
  if (discoverModules()) {
    consolef("\nConexión con TELVO establecida satisfactoriamente");
    logf("startZRNTelvo: Conexión con TELVO establecida satisfactoriamente");
    return true;
  }
  consolef("\nstart_ZRNTELVO: Error: No fue posible realizar conexion con modulos TELVO");
  logf("start_ZRNTELVO: Error. No fue posible realizar conexion con modulos TELVO");
  if (cabin.settings.options.forcedMode) {
    consolef("\nFORCED_MODE activado. Arrancando aun cuando sea imposible conectar con la plataforma TELVO");
    logf("start_ZRNTELVO: FORCED_MODE activado. Arrancando aun cuando sea imposible conectar con la plataforma "
         "TELVO");
  }
  return false;
}

bool startWorkers() noexcept {
  int error = 0;
  if (!runProcess.commThreadCreated) {
    if (!createCommThread(&error)) {
      consolef("CreateThread error: %d\n", error);
      logf("start_ZRNTelvo: Error al crear hilo de ejecucion paralela");
      return false;
    }
    runProcess.commThreadCreated = true;
  }
  releaseCommThread();
  logf("start_ZRNTelvo: Hilo de ejecucion paralela creado correctamente");
  if (!runProcess.calibThreadCreated) {
    if (!createCalibThread(&error)) {
      consolef("CreateThread error: %d\n", error);
      logf("start_ZRNTelvo: Error al crear hilo de ejecucion paralela para calibrador");
      return false;
    }
    runProcess.calibThreadCreated = true;
  }
  releaseCalibThread();
  logf("start_ZRNTelvo: Hilo de ejecucion paralela para calibrador creado correctamente");
  return true;
}

}  // namespace

void resetCabin() noexcept {
  renew(cabin);
  renew(linkCabin);  // the resolved frame slots go with the map they point into
  renew(logicCabin);
  setLowCpuWait(false);
}

void startInit() noexcept {
  resetCabin();
  process.lastCommError = 0;
  for (auto& v : process.motion.motionDynamic) v = 0.5f;
  for (auto& v : process.bikeMotion.bikeDynamic) v = 0.5f;
  // A time-out or failed start of an earlier cabin must not show as this one's platform
  // failure: the status word starts from 0 with each start, the blocks' other fields stay.
  process.motion.platformStatus = 0;
  process.bikeMotion.platformStatus = 0;
}

namespace {

// Why the last start failed, for a host to show (zrnGetLastStartError). Written by start
// and read by the export, each under the host gate.
char gLastStartError[1024] = "";
// The modules a start searched and did not find, while it runs.
char gMissingModules[512] = "";

void noteMissingModules() noexcept {
  std::size_t at = 0;
  gMissingModules[0] = '\0';
  for (int i = 0; i < cabin.moduleCount; ++i) {
    const ModuleRecord& m = cabin.modules[i];
    if (isFakeModule(m.type) || m.linkState != kUnlinked) continue;
    const int n = std::snprintf(gMissingModules + at, sizeof gMissingModules - at, "%s%d %s %s", at ? ", " : "", i,
                                m.name, m.address);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof gMissingModules - at) break;
    at += static_cast<std::size_t>(n);
  }
}

// A reason cut at the buffer's end is still worth showing.
__attribute__((format(printf, 3, 4))) void formatReason(char* out, std::size_t cap, const char* fmt, ...) noexcept {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(out, cap, fmt, ap);
  va_end(ap);
}

// The reason of a start's result from the error line it logged and the configuration key
// it read last before that line.
void describeStart(StartResult result, const LogErrorCapture& capture) noexcept {
  char* out = gLastStartError;
  const std::size_t cap = sizeof gLastStartError;
  const char* line = capture.line();
  // Without an error line (a key that is simply absent) the key read last is at fault.
  const LogPlace& at = line[0] ? capture.place() : capture.noted();
  switch (result) {
    case StartResult::kOk:
      out[0] = '\0';
      break;
    case StartResult::kConfigFailed:
      // The first fault that failed the load, in English with its value and what is allowed;
      // warnings found before it are no cause.
      if (const Finding* fatal = capture.findings() ? capture.findings()->firstFatal() : nullptr)
        renderFinding(*fatal, out, cap);
      else if (at.key[0] && at.line > 0)
        formatReason(out, cap, "%s:%d: [%s] %s: %s", at.file, at.line, at.section, at.key, line);
      else if (at.key[0])
        formatReason(out, cap, "%s: [%s] %s (not in the file)%s%s", at.file, at.section, at.key, line[0] ? ": " : "",
                     line);
      else
        formatReason(out, cap, "%s: %s", process.configPath, line[0] ? line : "the configuration could not be read");
      break;
    case StartResult::kSocketsFailed:
      if (const Finding* fatal = capture.findings() ? capture.findings()->firstFatal() : nullptr) {
        const int n = std::snprintf(out, cap, "the UDP sockets could not be opened: ");
        renderFinding(*fatal, out + n, cap - static_cast<std::size_t>(n));
      } else {
        formatReason(out, cap, "the UDP sockets could not be opened (a port in use?): %s", line);
      }
      break;
    case StartResult::kModulesMissing:
      formatReason(out, cap, "started, but these modules did not answer: %s", gMissingModules);
      break;
    case StartResult::kAlreadyStarted:
      formatReason(out, cap, "already started (on %s): call close_ZRNTelvo first", process.configPath);
      break;
    default:
      formatReason(out, cap, "a worker thread could not be created: %s", line);
      break;
  }
}

StartResult startSteps() noexcept {
  if (runProcess.dllStarted) {
    logf("start_ZRNTELVO: ¡¡¡¡¡ Error -4. Se ha invocado metodo start cuando ya habia sido iniciado "
         "(dllStarted=true). Primero se debe invocar close_ZRNBtelvo()...\n\n");
    return StartResult::kAlreadyStarted;
  }
  if (!process.logCreated) createLogFile();
  logf("start_ZRNTELVO: ****** Iniciando libreria de comunicación con sistema ZAZO. Version DLL Telvo %d\n\n",
       kVersion);
  if (!runProcess.customConfigPaths) {
    copyText(process.configPath, sizeof process.configPath, kDefaultConfigPath);
    copyText(process.defaultConfigPath, sizeof process.defaultConfigPath, kDefaultDefaultConfigPath);
    copyText(process.localConfigPath, sizeof process.localConfigPath, kDefaultLocalConfigPath);
  }
  settleFailedStart();
  startInit();
  completeInterruptedRewrite(process.configPath);

  if (!readConfiguration()) {
    // The line ends: it is the last a failed start prints, and the host's next output must
    // not be glued to it.
    consolef("\nError: Hubo un problema al leer el fichero de configuracion: %s\n", process.configPath);
    logf("start_ZRNTELVO: ¡¡¡¡ Error. Hubo un problema al leer el fichero de configuracion: %s", process.configPath);
    setPlatformStatus(-1);
    return StartResult::kConfigFailed;
  }
  logf("startZRNTelvo: Fichero de configuracion leido correctamente");

  detectJoysticks();
  if (!runProcess.threadsCreated()) probePedalsOnce();

  if (!initCommSystem()) {
    consolef("\nError: Hubo un problema al abrir sockets\n");
    logf("start_ZRNTELVO: ¡¡¡¡¡ Error. Hubo un problema al abrir sockets. Se abortará la inicialización del ZAZO.");
    closeSockets();
    cabin.signals.clear();
    setPlatformStatus(-2);
    return StartResult::kSocketsFailed;
  }
  runProcess.socketsOpen = true;
  logf("startZRNTelvo: Sockets inicializados correctamente");

  const bool allFound = searchModules();
  if (!allFound) noteMissingModules();
  armHostWatchdog();  // the host's silence counts from here
  startDiagnosticsChannel();  // before the cycle runs: its first frame is traced
  platform::releaseFreedMemory();  // what the load read the files into

  if (!runProcess.threadsCreated()) {
    if (!startWorkers()) return StartResult::kThreadFailed;
  } else {
    releaseCommThread();
    releaseCalibThread();
  }

  updateMotionParameters(cabin.settings.motion.optimizationType, cabin.settings.motion.motionType,
                         cabin.settings.motion.baseSpeed, cabin.settings.motion.baseAccelerationCurve,
                         cabin.settings.motion.baseParFrontal, cabin.settings.motion.baseParLateral);

  runProcess.dllStarted = true;
  runProcess.status = 1;
  logf("start_ZRNTELVO: Libreria TELVO inicializada con éxito (dllStarted=true)");
  if (allFound || cabin.settings.options.forcedMode) return StartResult::kOk;
  setPlatformStatus(-3);
  return StartResult::kModulesMissing;
}

}  // namespace

StartResult startLibrary() noexcept {
  LogErrorCapture capture;
  const StartResult result = startSteps();
  describeStart(result, capture);
  return result;
}

const char* lastStartError() noexcept { return gLastStartError; }

StartResult startLibrary2(const char* mainPath, const char* defaultPath, const char* localPath) noexcept {
  // While started the running library may read the paths (the calibration rewrites the
  // main file), so a refused start leaves them alone.
  if (!runProcess.dllStarted) {
    copyText(process.configPath, sizeof process.configPath, mainPath ? mainPath : "");
    copyText(process.defaultConfigPath, sizeof process.defaultConfigPath, defaultPath ? defaultPath : "");
    copyText(process.localConfigPath, sizeof process.localConfigPath, localPath ? localPath : "");
    runProcess.customConfigPaths = true;
  }
  return startLibrary();
}

bool closeLibrary() noexcept {
  if (!runProcess.dllStarted) {
    logf("closeZRNTelvo: Llamada a método close_ZRNTelvo sin la DLL iniciada (dllStarted=false)");
    return false;
  }
  interruptCabinLogic();  // a long step of the cycle (the calibration pause) ends now
  if (!cabin.autoCalBusy && !cabin.autoCalActive) process.ffb.ffbActive = 0;
  clockSleepMs(100);  // the next frame carries the force switched off
  const double stopped = clockMs();
  stopWorkers();
  stopDiagnosticsChannel();
  const double waited = clockMs() - stopped;
  if (waited < 100.0) clockSleepMs(static_cast<uint32_t>(100.0 - waited) + 1);

  const bool closed = closeSockets();
  runProcess.socketsOpen = false;
  if (closed)
    logf("closeZRNTelvo: Subsistema de sockets cerrado correctamente");
  else
    logf("closeZRNTelvo: Error al cerrar el subsistema de sockets");
  cabin.signals.clear();
  platform::releaseFreedMemory();
  runProcess.customConfigPaths = false;
  runProcess.dllStarted = false;
  logf("closeZRNTelvo: signalMap vaciado correctamente. Fin secuencia CLOSE.\n\n");
  return closed;
}

const char* lastCommErrorText() noexcept {
  thread_local char text[512];  // per thread: two host threads may ask at once
  const int code = process.lastCommError;
  if (code != 0 && code != platform::kSocketWouldBlock)
    std::snprintf(text, sizeof text, "ZRNTelvoCommError: Error en comunicaciones %d", code);
  else
    std::snprintf(text, sizeof text, "ZRNTelvoCommError: Sin errores de comunicacion detectados");
  return text;
}

}  // namespace zrn
