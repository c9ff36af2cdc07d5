#include "run/lifecycle.h"

#include <cstdio>
#include <cstring>

#include "cabin/cabin.h"
#include "cabin/host_watchdog.h"
#include "config/loader.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/state.h"
#include "link/discovery.h"
#include "link/motion_channel.h"
#include "link/sockets.h"
#include "platform/platform.h"
#include "run/workers.h"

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
  if (lib.commThreadRun || lib.calibThreadRun) stopWorkers();
  if (process.socketsOpen) {
    closeCon();
    process.socketsOpen = false;
  }
}

void probePedalsOnce() noexcept {
  const bool found = probePedals();
  if (found)
    logf("startZRNTelvo: Se encontraron pedales FANATEC con motores rumbling compatibles...");
  else
    logf("startZRNTelvo: NO se encontraron pedales FANATEC con motores rumbling compatibles...");
  lib.pedalsFound = found;
}

// True when every searched module answered; start goes on either way.
bool searchModules() noexcept {
  if (checkModulos()) {
    consolef("\nConexión con TELVO establecida satisfactoriamente");
    logf("startZRNTelvo: Conexión con TELVO establecida satisfactoriamente");
    return true;
  }
  consolef("\nstart_ZRNTELVO: Error: No fue posible realizar conexion con modulos TELVO");
  logf("start_ZRNTELVO: Error. No fue posible realizar conexion con modulos TELVO");
  if (lib.forcedMode) {
    consolef("\nFORCED_MODE activado. Arrancando aun cuando sea imposible conectar con la plataforma TELVO");
    logf("start_ZRNTELVO: FORCED_MODE activado. Arrancando aun cuando sea imposible conectar con la plataforma "
         "TELVO");
  }
  return false;
}

bool startWorkers() noexcept {
  int error = 0;
  if (!process.commThreadCreated) {
    if (!createCommThread(&error)) {
      consolef("CreateThread error: %d\n", error);
      logf("start_ZRNTelvo: Error al crear hilo de ejecucion paralela");
      return false;
    }
    process.commThreadCreated = true;
  }
  releaseCommThread();
  logf("start_ZRNTelvo: Hilo de ejecucion paralela creado correctamente");
  if (!process.calibThreadCreated) {
    if (!createCalibThread(&error)) {
      consolef("CreateThread error: %d\n", error);
      logf("start_ZRNTelvo: Error al crear hilo de ejecucion paralela para calibrador");
      return false;
    }
    process.calibThreadCreated = true;
  }
  releaseCalibThread();
  logf("start_ZRNTelvo: Hilo de ejecucion paralela para calibrador creado correctamente");
  lib.threadsCreated = true;
  return true;
}

}  // namespace

// Every field of the cabin back to its load-time value (the resolved frame slots with
// the map they point into); the process state stays.
void startInit() noexcept { resetCabin(); }

int startLibrary() noexcept {
  if (lib.dllStarted) {
    logf("start_ZRNTELVO: ¡¡¡¡¡ Error -4. Se ha invocado metodo start cuando ya habia sido iniciado "
         "(dllStarted=true). Primero se debe invocar close_ZRNBtelvo()...\n\n");
    return -4;
  }
  if (!lib.logCreated) createLogFile();
  logf("start_ZRNTELVO: ****** Iniciando libreria de comunicación con sistema ZAZO. Version DLL Telvo %d\n\n",
       kVersion);
  if (!lib.customConfigPaths) {
    copyText(lib.configPath, sizeof lib.configPath, kDefaultConfigPath);
    copyText(lib.defaultConfigPath, sizeof lib.defaultConfigPath, kDefaultDefaultConfigPath);
    copyText(lib.localConfigPath, sizeof lib.localConfigPath, kDefaultLocalConfigPath);
  }
  settleFailedStart();
  startInit();

  if (!readConfiguration()) {
    consolef("\nError: Hubo un problema al leer el fichero de configuracion: %s", lib.configPath);
    logf("start_ZRNTELVO: ¡¡¡¡ Error. Hubo un problema al leer el fichero de configuracion: %s", lib.configPath);
    setPlatformStatus(-1);
    return -1;
  }
  logf("startZRNTelvo: Fichero de configuracion leido correctamente");

  detectJoysticks();
  if (!lib.threadsCreated) probePedalsOnce();

  if (!initCommSystem()) {
    consolef("\nError: Hubo un problema al abrir sockets");
    logf("start_ZRNTELVO: ¡¡¡¡¡ Error. Hubo un problema al abrir sockets. Se abortará la inicialización del ZAZO.");
    closeCon();
    signalMap.clear();
    setPlatformStatus(-2);
    return -2;
  }
  process.socketsOpen = true;
  logf("startZRNTelvo: Sockets inicializados correctamente");

  const bool allFound = searchModules();
  armHostWatchdog();  // the host's silence counts from here

  if (!lib.threadsCreated) {
    if (!startWorkers()) return 0;
  } else {
    releaseCommThread();
    releaseCalibThread();
  }

  updateMotionParameters(motionSettings.optimizationType, motionSettings.motionType, motionSettings.baseSpeed,
                         motionSettings.baseAccelerationCurve, motionSettings.baseParFrontal,
                         motionSettings.baseParLateral);

  lib.dllStarted = true;
  lib.status = 1;
  logf("start_ZRNTELVO: Libreria TELVO inicializada con éxito (dllStarted=true)");
  if (allFound || lib.forcedMode) return 1;
  setPlatformStatus(-3);
  return -3;
}

int startLibrary2(const char* mainPath, const char* defaultPath, const char* localPath) noexcept {
  // While started the running library may read the paths (the calibration rewrites the
  // main file), so a refused start leaves them alone.
  if (!lib.dllStarted) {
    copyText(lib.configPath, sizeof lib.configPath, mainPath ? mainPath : "");
    copyText(lib.defaultConfigPath, sizeof lib.defaultConfigPath, defaultPath ? defaultPath : "");
    copyText(lib.localConfigPath, sizeof lib.localConfigPath, localPath ? localPath : "");
    lib.customConfigPaths = true;
  }
  return startLibrary();
}

bool closeLibrary() noexcept {
  if (!lib.dllStarted) {
    logf("closeZRNTelvo: Llamada a método close_ZRNTelvo sin la DLL iniciada (dllStarted=false)");
    return false;
  }
  interruptCabinLogic();  // a long step of the cycle (the calibration pause) ends now
  if (!autoCalBusy && !autoCalActive) ffbBlock.ffbActive = 0;
  clockSleepMs(100);  // the next frame carries the force switched off
  const double stopped = clockMs();
  stopWorkers();
  const double waited = clockMs() - stopped;
  if (waited < 100.0) clockSleepMs(static_cast<uint32_t>(100.0 - waited) + 1);

  const bool closed = closeCon();
  process.socketsOpen = false;
  if (closed)
    logf("closeZRNTelvo: Subsistema de sockets cerrado correctamente");
  else
    logf("closeZRNTelvo: Error al cerrar el subsistema de sockets");
  signalMap.clear();
  lib.customConfigPaths = false;
  lib.dllStarted = false;
  logf("closeZRNTelvo: signalMap vaciado correctamente. Fin secuencia CLOSE.\n\n");
  return closed;
}

const char* lastCommErrorText() noexcept {
  thread_local char text[512];  // per thread: two host threads may ask at once
  const int code = lib.lastCommError;
  if (code != 0 && code != platform::kSocketWouldBlock)
    std::snprintf(text, sizeof text, "ZRNTelvoCommError: Error en comunicaciones %d", code);
  else
    std::snprintf(text, sizeof text, "ZRNTelvoCommError: Sin errores de comunicacion detectados");
  return text;
}

}  // namespace zrn
