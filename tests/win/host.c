/*
 * A simulator host in C: loads ZRNTelvo.dll at run time with LoadLibrary/GetProcAddress,
 * as simulator applications do, and drives it through its exports.
 *
 *   zrn_win_host <ZRNTelvo.dll> config
 *       exports, configuration errors, the log file's bytes, the version (function and
 *       version resource), the start error text and the log callback; needs nothing else.
 *   zrn_win_host <ZRNTelvo.dll> cabin <configuration> <configuration with a silent module>
 *       a cabin whose modules are played by the Linux module simulator on loopback:
 *       start, values both ways, close, start again, and a start with a module that
 *       does not answer (see run_cabin). The simulator's printed outputs are checked by
 *       the caller (tools/windows-leg.sh).
 *   zrn_win_host <ZRNTelvo.dll> exit <configuration>
 *       starts the cabin and ends the process without close, while the worker threads
 *       cycle: the process must end (the caller bounds the time), with exit code 0.
 *
 * Each mode works in a fresh temporary folder of its own (the library writes its log and
 * reads its configuration relative to the working directory). Exit code 0 when every
 * check passed; every failed check prints a FAIL line.
 */
#include <winsock2.h>
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zrntelvo.h"

/* ---- the exports, resolved by name ---- */
typedef int (*IntVoid)(void);
typedef int (*IntInt)(int);
typedef int (*IntText3)(const char*, const char*, const char*);
typedef bool (*BoolVoid)(void);
typedef const char* (*TextVoid)(void);
typedef const char* (*TextInt)(int);
typedef const char* (*TextInt3)(int, int, int);
typedef float (*FloatText)(const char*);
typedef bool (*BoolTextFloat)(const char*, float);
typedef bool (*BoolTextText)(const char*, const char*);
typedef int (*IntIntInt)(int, int);
typedef bool (*BoolIntInt)(int, int);
typedef int (*IntTextInt)(const char*, int);
typedef bool (*SetLogFn)(ZrnLogCallback, void*, bool);

static struct {
  IntVoid start;
  IntText3 start2;
  BoolVoid close;
  IntVoid getStatus;
  TextVoid getLastCommError;
  FloatText getValue;
  BoolTextFloat setValue;
  BoolTextText setValueChar;
  IntVoid getModuleNumber;
  TextInt getModuleName;
  TextInt getModuleIP;
  IntInt getModuleStatus;
  IntInt getModuleLastComm;
  IntInt getModuleNumberOfPackets;
  IntIntInt getModuleParameter;
  BoolIntInt setModuleParameter;
  TextInt3 getSignalName;
  IntTextInt getSignalParameter;
  TextVoid getZAZOName;
  IntVoid getVersion;
  TextVoid getLastStartError;
  TextVoid getLogFileName;
  SetLogFn setLogCallback;
} api;

static int failures = 0;

static void fail(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  printf("FAIL ");
  vprintf(fmt, ap);
  printf("\n");
  va_end(ap);
  fflush(stdout);
  ++failures;
}

#define CHECK(cond, ...) \
  do {                   \
    if (!(cond)) fail(__VA_ARGS__); \
  } while (0)

/* Every export of the public header must resolve; the typed ones are kept for the checks. */
static int resolve(HMODULE dll) {
  static const char* const names[] = {
      "start_ZRNTelvo", "start_ZRNTelvo2", "close_ZRNTelvo", "getStatus_ZRNTelvo", "getLastCommError_ZRNTelvo",
      "getValue_ZRNTelvo", "setValue_ZRNTelvo", "setValueChar_ZRNTelvo", "getModuleNumber_ZRNTelvo",
      "getModuleName_ZRNTelvo", "getModuleIP_ZRNTelvo", "getModuleStatus_ZRNTelvo", "getModuleLastComm_ZRNTelvo",
      "getModuleNumberOfPackets_ZRNTelvo", "getModuleParameter_ZRNTelvo", "setModuleParameter_ZRNTelvo",
      "getSignalName_ZRNTelvo", "getSignalParameter_ZRNTelvo", "getZAZOName_ZRNTelvo", "FFB_getStatus",
      "FFB_setStrongness", "FFB_setSpeed", "FFB_setActive", "FFB_setLock", "FFB_setVehicleStarted",
      "FFB_updateWheelParameters", "FFB_updateSteeringPosition", "FFB_updateRoadParameters",
      "FFB_updateDynamicParameters", "MP_updateRumble", "MP_playRumble", "MP_stopRumble", "MP_getParameter",
      "MP_updateLiveParameter", "MP_updateDynamicParameters", "MP_updateDynamicParameters2", "MP_sendCommand",
      "MP_updateMotionParameters", "zrnGetVersion", "zrnGetLastStartError", "zrnGetLogFileName",
      "zrnSetLogCallback", "zrnGetSignalNameAt"};
  size_t i;
  int ok = 1;
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
    if (!GetProcAddress(dll, names[i])) {
      fail("export %s does not resolve", names[i]);
      ok = 0;
    }
  }
#define GET(field, type, name) api.field = (type)(void (*)(void))GetProcAddress(dll, name)
  GET(start, IntVoid, "start_ZRNTelvo");
  GET(start2, IntText3, "start_ZRNTelvo2");
  GET(close, BoolVoid, "close_ZRNTelvo");
  GET(getStatus, IntVoid, "getStatus_ZRNTelvo");
  GET(getLastCommError, TextVoid, "getLastCommError_ZRNTelvo");
  GET(getValue, FloatText, "getValue_ZRNTelvo");
  GET(setValue, BoolTextFloat, "setValue_ZRNTelvo");
  GET(setValueChar, BoolTextText, "setValueChar_ZRNTelvo");
  GET(getModuleNumber, IntVoid, "getModuleNumber_ZRNTelvo");
  GET(getModuleName, TextInt, "getModuleName_ZRNTelvo");
  GET(getModuleIP, TextInt, "getModuleIP_ZRNTelvo");
  GET(getModuleStatus, IntInt, "getModuleStatus_ZRNTelvo");
  GET(getModuleLastComm, IntInt, "getModuleLastComm_ZRNTelvo");
  GET(getModuleNumberOfPackets, IntInt, "getModuleNumberOfPackets_ZRNTelvo");
  GET(getModuleParameter, IntIntInt, "getModuleParameter_ZRNTelvo");
  GET(setModuleParameter, BoolIntInt, "setModuleParameter_ZRNTelvo");
  GET(getSignalName, TextInt3, "getSignalName_ZRNTelvo");
  GET(getSignalParameter, IntTextInt, "getSignalParameter_ZRNTelvo");
  GET(getZAZOName, TextVoid, "getZAZOName_ZRNTelvo");
  GET(getVersion, IntVoid, "zrnGetVersion");
  GET(getLastStartError, TextVoid, "zrnGetLastStartError");
  GET(getLogFileName, TextVoid, "zrnGetLogFileName");
  GET(setLogCallback, SetLogFn, "zrnSetLogCallback");
#undef GET
  /* A decorated name must not be there as well. */
  CHECK(!GetProcAddress(dll, "start_ZRNTelvo@0") && !GetProcAddress(dll, "_start_ZRNTelvo"),
        "decorated export names present");
  return ok;
}

/* ---- files and the working folder ---- */
static char workDir[MAX_PATH];

static int enter_fresh_folder(const char* tag) {
  char tmp[MAX_PATH];
  int n;
  BOOL made = FALSE;
  if (!GetTempPathA(MAX_PATH, tmp)) return 0;
  /* Process ids repeat under Wine and a failed run keeps its folder: count up to a new one. */
  for (n = 0; n < 1000 && !made; ++n) {
    snprintf(workDir, sizeof workDir, "%szrn-host-%s-%lu-%d", tmp, tag, (unsigned long)GetCurrentProcessId(), n);
    made = CreateDirectoryA(workDir, NULL);
  }
  if (!made || !SetCurrentDirectoryA(workDir)) {
    fail("cannot create the working folder %s", workDir);
    return 0;
  }
  return 1;
}

static void leave_folder(void) {
  WIN32_FIND_DATAA fd;
  HANDLE h;
  char tmp[MAX_PATH];
  if (failures) {
    printf("kept for inspection: %s\n", workDir);
    return;
  }
  h = FindFirstFileA("*", &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  if (GetTempPathA(MAX_PATH, tmp)) SetCurrentDirectoryA(tmp);
  RemoveDirectoryA(workDir);
}

static int write_file(const char* path, const char* text) {
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  fputs(text, f);
  return fclose(f) == 0;
}

/* Whole file, NUL-terminated; *len gets its size. NULL when it cannot be read. */
static char* read_file(const char* path, size_t* len) {
  FILE* f = fopen(path, "rb");
  char* buf;
  long n;
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  n = ftell(f);
  fseek(f, 0, SEEK_SET);
  buf = n < 0 ? NULL : (char*)malloc((size_t)n + 1);
  if (buf && fread(buf, 1, (size_t)n, f) != (size_t)n) {
    free(buf);
    buf = NULL;
  }
  fclose(f);
  if (buf) {
    buf[n] = '\0';
    if (len) *len = (size_t)n;
  }
  return buf;
}

/* The log files in the working folder: their count, and the name of the last one found. */
static int find_logs(char* name, size_t cap) {
  WIN32_FIND_DATAA fd;
  int count = 0;
  HANDLE h = FindFirstFileA("ZRNTelvoLogfile_*.log", &fd);
  if (cap) name[0] = '\0';
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    ++count;
    snprintf(name, cap, "%s", fd.cFileName);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return count;
}

static int all_digits(const char* p, int n) {
  int i;
  for (i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return 0;
  return 1;
}

/* ZRNTelvoLogfile_YYYYMMDD_HHMMSS.log, dated today. */
static void check_log_name(const char* name) {
  SYSTEMTIME now;
  char today[9];
  GetLocalTime(&now);
  snprintf(today, sizeof today, "%04d%02d%02d", now.wYear, now.wMonth, now.wDay);
  CHECK(strlen(name) == 35 && strncmp(name, "ZRNTelvoLogfile_", 16) == 0 && all_digits(name + 16, 8) &&
            name[24] == '_' && all_digits(name + 25, 6) && strcmp(name + 31, ".log") == 0,
        "log file name \"%s\" is not ZRNTelvoLogfile_YYYYMMDD_HHMMSS.log", name);
  /* A run across midnight may see yesterday's date: accept a name that is not later. */
  CHECK(strlen(name) < 24 || strncmp(name + 16, today, 8) <= 0, "log file dated in the future: %s", name);
}

/* Log lines are "<ms>: <message>\n". The line at *pos must hold exactly msg; *pos moves past
 * it. After a mismatch the rest of the sequence is not checked (one report is enough). */
static int logMismatch = 0;
static void expect_line(const char* log, size_t* pos, const char* msg) {
  size_t mlen = strlen(msg);
  const char* q = log + *pos;
  const char* digits = q;
  char seen[120];
  if (logMismatch) return;
  while (*q >= '0' && *q <= '9') ++q;
  if (q > digits && q[0] == ':' && q[1] == ' ' && strncmp(q + 2, msg, mlen) == 0 && q[2 + mlen] == '\n') {
    *pos = (size_t)(q + 2 + mlen + 1 - log);
    return;
  }
  snprintf(seen, sizeof seen, "%s", log + *pos);
  fail("log at byte %lu: expected \"<ms>: %s\", found \"%s\"", (unsigned long)*pos, msg, seen);
  logMismatch = 1;
}

/* Every line begins with the whole-millisecond clock, and no UTF-8 sequence of the
 * accented letters the messages use appears (they are Windows-1252 bytes). */
static void check_log_form(const char* log, size_t len) {
  static const char* const utf8[] = {"\xC3\xB3", "\xC3\xA1", "\xC3\xA9", "\xC3\xAD", "\xC3\xBA", "\xC2\xA1"};
  size_t i, start = 0;
  for (i = 0; i < sizeof utf8 / sizeof utf8[0]; ++i) CHECK(!strstr(log, utf8[i]), "log holds UTF-8 text");
  CHECK(len > 0 && log[len - 1] == '\n', "log does not end with a line feed");
  while (start < len) {
    size_t j = start;
    while (j < len && log[j] >= '0' && log[j] <= '9') ++j;
    if (j > start && j + 1 < len && log[j] == ':' && log[j + 1] == ' ') {
      /* a line; skip to its end */
    } else if (log[start] != '\n') {
      fail("log line without its clock prefix at byte %lu", (unsigned long)start);
      return;
    }
    while (start < len && log[start] != '\n') ++start;
    ++start;
  }
}

/* Runs fn with the process's standard output handle sent to a file; returns what was written. */
static char* capture_console(int (*fn)(void), int* result) {
  HANDLE old = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE f = CreateFileA("console.txt", GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, 0, NULL);
  if (f == INVALID_HANDLE_VALUE) return NULL;
  SetStdHandle(STD_OUTPUT_HANDLE, f);
  *result = fn();
  SetStdHandle(STD_OUTPUT_HANDLE, old);
  CloseHandle(f);
  return read_file("console.txt", NULL);
}

static int start_default(void) { return api.start(); }

/* ---- mode config ---- */
#define START_LINE \
  "start_ZRNTELVO: ****** Iniciando libreria de comunicaci\xF3n con sistema ZAZO. Version DLL Telvo 20241015\n\n"
#define CONFIG_ERROR_LINE(path) \
  "start_ZRNTELVO: \xA1\xA1\xA1\xA1 Error. Hubo un problema al leer el fichero de configuracion: " path

/* ---- host information: version (function and resource), start error, log callback ---- */
static volatile LONG logLines = 0;
static volatile LONG logSawMissingFile = 0;

static void ZRN_CALL on_log_line(const char* line, void* context) {
  InterlockedIncrement(&logLines);
  if (strstr(line, "Archivo no encontrado") && context == (void*)&logLines) InterlockedExchange(&logSawMissingFile, 1);
}

typedef DWORD(WINAPI* VersionSizeFn)(LPCSTR, LPDWORD);
typedef BOOL(WINAPI* VersionInfoFn)(LPCSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI* VersionValueFn)(LPCVOID, LPCSTR, LPVOID*, PUINT);

/* The DLL's version resource carries the header's version; read the way installers do
 * (version.dll, loaded here so that the program imports only what the checks allow). */
static void check_version_resource(const char* dllPath) {
  HMODULE v = LoadLibraryA("version.dll");
  VersionSizeFn size = v ? (VersionSizeFn)(void (*)(void))GetProcAddress(v, "GetFileVersionInfoSizeA") : NULL;
  VersionInfoFn info = v ? (VersionInfoFn)(void (*)(void))GetProcAddress(v, "GetFileVersionInfoA") : NULL;
  VersionValueFn value = v ? (VersionValueFn)(void (*)(void))GetProcAddress(v, "VerQueryValueA") : NULL;
  DWORD handle = 0, n;
  void* data;
  VS_FIXEDFILEINFO* fixed = NULL;
  char* text = NULL;
  UINT len = 0;
  if (!size || !info || !value) {
    fail("version.dll cannot be used");
    return;
  }
  n = size(dllPath, &handle);
  data = n ? malloc(n) : NULL;
  if (!data || !info(dllPath, 0, n, data)) {
    fail("ZRNTelvo.dll has no version resource");
    free(data);
    return;
  }
  CHECK(value(data, "\\", (LPVOID*)&fixed, &len) && fixed &&
            fixed->dwFileVersionMS == (DWORD)MAKELONG(ZRNTELVO_VERSION_MINOR, ZRNTELVO_VERSION_MAJOR) &&
            fixed->dwFileVersionLS == (DWORD)MAKELONG(0, ZRNTELVO_VERSION_PATCH),
        "the file version is not %s", ZRNTELVO_VERSION_STRING);
  CHECK(value(data, "\\StringFileInfo\\040904E4\\ProductVersion", (LPVOID*)&text, &len) && text &&
            strcmp(text, ZRNTELVO_VERSION_STRING) == 0,
        "ProductVersion is \"%s\", not %s", text ? text : "(none)", ZRNTELVO_VERSION_STRING);
  free(data);
}

static void check_host_information(const char* dllPath) {
  int i;
  const char* text;
  CHECK(api.getVersion() == ZRNTELVO_VERSION, "zrnGetVersion answers %d, not %d", api.getVersion(), ZRNTELVO_VERSION);
  check_version_resource(dllPath);
  CHECK(api.setLogCallback(on_log_line, (void*)&logLines, true), "the log callback was refused");
  CHECK(api.start2("absent.ini", "", "") == -1, "a start on a missing file did not answer -1");
  text = api.getLastStartError();
  CHECK(text && strcmp(text, "absent.ini: the main configuration file cannot be found or opened") == 0, "zrnGetLastStartError: \"%s\"",
        text ? text : "(null)");
  text = api.getLogFileName();
  CHECK(text && strncmp(text, "./ZRNTelvoLogfile_", 18) == 0, "zrnGetLogFileName: \"%s\"", text ? text : "(null)");
  for (i = 0; i < 500 && !logSawMissingFile; ++i) Sleep(10);
  CHECK(logSawMissingFile, "the log callback did not get the start's lines");
  CHECK(api.setLogCallback(NULL, NULL, true), "removing the log callback was refused");
  i = (int)logLines;
  api.close(); /* logs its refusal */
  Sleep(100);
  CHECK((int)logLines == i, "a line reached the removed callback");
}

static int run_config(void) {
  char logName[MAX_PATH];
  char* console;
  char* log;
  size_t len = 0, pos = 0;
  int rc = 99;
  const char* text;

  if (!enter_fresh_folder("config")) return 1;

  /* Before any start: refused, and no log file is created for the refusal. */
  CHECK(api.close() == false, "close before start answered true");
  CHECK(find_logs(logName, sizeof logName) == 0, "a log file exists before the first start");
  CHECK(api.getStatus() == 0, "getStatus before start is not 0");
  text = api.getLastCommError();
  CHECK(text && strcmp(text, "ZRNTelvoCommError: Sin errores de comunicacion detectados") == 0,
        "getLastCommError before start: \"%s\"", text ? text : "(null)");
  /* Indexes outside the tables answer safely. */
  text = api.getModuleName(-1);
  CHECK(text && text[0] == '\0', "getModuleName(-1) is not empty");
  text = api.getModuleIP(14);
  CHECK(text && text[0] == '\0', "getModuleIP(14) is not empty");
  text = api.getSignalName(99, 0, 0);
  CHECK(text && strcmp(text, "END") == 0, "getSignalName(99,0,0) is not END");
  CHECK(api.getModuleStatus(-5) == -1 && api.getModuleParameter(20, 0) == -1, "int getters outside the table");
  CHECK(api.getValue("NO_SUCH_SIGNAL") == -1.0f, "unknown signal does not read -1");
  CHECK(api.setValue("NO_SUCH_SIGNAL", 1.0f) == false, "unknown signal written");

  /* 1. No main file: -1, debug mode forced on, so the console shows the error too. */
  console = capture_console(start_default, &rc);
  CHECK(rc == -1, "start without a main file answered %d, not -1", rc);
  CHECK(console && strstr(console, "\nError: Hubo un problema al leer el fichero de configuracion: ./ZRNTelvoConfig.ini"),
        "console lacks the configuration error (got \"%s\")", console ? console : "(none)");
  free(console);
  CHECK(api.getStatus() == 0, "getStatus after a failed start is not 0");
  CHECK(api.close() == false, "close after a failed start answered true");

  /* 2. MODULE_NUMBER out of range, through the default paths. */
  CHECK(write_file("ZRNTelvoConfig.ini", "[HW_SETTINGS]\r\nMODULE_NUMBER=0\r\n"), "cannot write the configuration");
  rc = api.start();
  CHECK(rc == -1, "start with MODULE_NUMBER=0 answered %d, not -1", rc);

  /* 3. A declared module without its address. */
  CHECK(write_file("ZRNTelvoConfig.ini", "[HW_SETTINGS]\r\nMODULE_NUMBER=2\r\n[IP_SETTINGS]\r\nIP_0=127.0.0.1\r\n"),
        "cannot write the configuration");
  rc = api.start();
  CHECK(rc == -1, "start with IP_1 absent answered %d, not -1", rc);

  /* 4. MODULE_NUMBER out of range, through start_ZRNTelvo2 and paths of the host's own. */
  CHECK(write_file("cabin15.ini", "[HW_SETTINGS]\r\nMODULE_NUMBER=15\r\n"), "cannot write the configuration");
  rc = api.start2("cabin15.ini", "absent-default.ini", "absent-local.ini");
  CHECK(rc == -1, "start_ZRNTelvo2 with MODULE_NUMBER=15 answered %d, not -1", rc);

  /* The host's paths stay in force until a close, which a failed start does not allow. */
  rc = api.start();
  CHECK(rc == -1, "start after start_ZRNTelvo2 answered %d, not -1", rc);
  CHECK(api.getStatus() == 0, "getStatus after failed starts is not 0");

  /* The log: one file for the process, its name, its lines and their Windows-1252 bytes. */
  CHECK(find_logs(logName, sizeof logName) == 1, "not exactly one log file");
  check_log_name(logName);
  log = read_file(logName, &len);
  if (!log) {
    fail("cannot read the log file %s", logName);
  } else {
    check_log_form(log, len);
    expect_line(log, &pos, START_LINE);
    expect_line(log, &pos, "Cargando datos configuracion fichero: ./ZRNTelvoConfig.ini");
    expect_line(log, &pos, "Error. Archivo no encontrado");
    expect_line(log, &pos, CONFIG_ERROR_LINE("./ZRNTelvoConfig.ini"));
    expect_line(log, &pos, "closeZRNTelvo: Llamada a m\xE9todo close_ZRNTelvo sin la DLL iniciada (dllStarted=false)");
    expect_line(log, &pos, START_LINE);
    expect_line(log, &pos, "Cargando datos configuracion fichero: ./ZRNTelvoConfig.ini");
    expect_line(log, &pos, "Error al declarar el n\xFAmero de m\xF3" "dulos de TELVO");
    expect_line(log, &pos, CONFIG_ERROR_LINE("./ZRNTelvoConfig.ini"));
    expect_line(log, &pos, START_LINE);
    expect_line(log, &pos, "Cargando datos configuracion fichero: ./ZRNTelvoConfig.ini");
    expect_line(log, &pos, CONFIG_ERROR_LINE("./ZRNTelvoConfig.ini"));
    for (rc = 0; rc < 2; ++rc) {
      expect_line(log, &pos, START_LINE);
      expect_line(log, &pos, "Cargando datos configuracion fichero: cabin15.ini");
      expect_line(log, &pos, "Error al declarar el n\xFAmero de m\xF3" "dulos de TELVO");
      expect_line(log, &pos, CONFIG_ERROR_LINE("cabin15.ini"));
    }
    CHECK(logMismatch || pos == len, "log has more lines than expected: \"%.100s\"", log + pos);
    free(log);
  }
  leave_folder();
  return failures == 0 ? 0 : 1;
}

/* ---- mode cabin ----
 * The configuration (written by the caller, read by the simulator too) declares
 *   module 0, type 0, PANEL at MODULE_ADDRESS:
 *     BO  LAMP_A (normal), LAMP_B (inverted)   BI  KEY_A, KEY_B   AI  LEVER_A (0..10 V)
 *     PWM FAN_A (factor 1)                     RELAY HORN_A
 *   module 1, type 100 (VIRTUAL), BRIDGE at VIRTUAL_ADDRESS port 1704:
 *     OUTPUT_SIGNAL_BIN0 VBIT_A, OUTPUT_SIGNAL_FLOAT0 VFLOAT_A, OUTPUT_SIGNAL_CHAR0 VTEXT_A
 * The second configuration adds module 2, type 0, GHOST at GHOST_ADDRESS, which the
 * simulator keeps silent, and switches to the other communication mode (COMM_MODE 1). The simulator's scenario toggles every digital input and sweeps
 * every analogue input. */
#define MODULE_ADDRESS "127.0.0.23"
#define VIRTUAL_ADDRESS "127.0.0.24"
#define GHOST_ADDRESS "127.0.0.25"

/* Finds the next line holding exactly msg at or after *pos (other lines may come between). */
static void expect_later(const char* log, size_t* pos, const char* msg) {
  size_t mlen = strlen(msg);
  const char* p = log + *pos;
  while (p && *p) {
    const char* q = p;
    while (*q >= '0' && *q <= '9') ++q;
    if (q > p && q[0] == ':' && q[1] == ' ' && strncmp(q + 2, msg, mlen) == 0 && q[2 + mlen] == '\n') {
      *pos = (size_t)(q + 2 + mlen + 1 - log);
      return;
    }
    p = strchr(p, '\n');
    if (p) ++p;
  }
  fail("log line missing after byte %lu: \"%s\"", (unsigned long)*pos, msg);
}

/* Samples the inputs for up to 10 s (the simulator toggles them every 0.5 and 1 s): each
 * digital input must be seen at 0 and at 1, the analogue input at several values, all
 * within 0..1. */
static void check_inputs_flow(const char* when) {
  int seen[2][2] = {{0, 0}, {0, 0}};
  float wheel[8];
  int distinct = 0, i, j;
  const int frames = api.getModuleNumberOfPackets(0);
  const DWORD began = GetTickCount();
  for (i = 0; i < 1000 && GetTickCount() - began < 10000 && !(seen[0][0] && seen[0][1] && seen[1][0] && seen[1][1] && distinct >= 3); ++i) {
    float k1 = api.getValue("KEY_A"), k2 = api.getValue("key_b"), w = api.getValue("Lever_A");
    int known = 0;
    if (k1 == 0.0f || k1 == 1.0f) seen[0][(int)k1] = 1;
    else fail("%s: KEY_A reads %g", when, k1);
    if (k2 == 0.0f || k2 == 1.0f) seen[1][(int)k2] = 1;
    else fail("%s: KEY_B reads %g", when, k2);
    if (w < 0.0f || w > 1.0f) fail("%s: LEVER_A reads %g, outside 0..1", when, w);
    for (j = 0; j < distinct; ++j) known |= wheel[j] == w;
    if (!known && distinct < 8) wheel[distinct++] = w;
    if (failures > 20) return;
    Sleep(10);
  }
  CHECK(seen[0][0] && seen[0][1] && seen[1][0] && seen[1][1] && distinct >= 3,
        "%s: inputs did not change as the simulator changes them (KEY_A %d%d, KEY_B %d%d, LEVER_A %d values; "
        "%d frames of module 0 in %lu ms)",
        when, seen[0][0], seen[0][1], seen[1][0], seen[1][1], distinct, api.getModuleNumberOfPackets(0) - frames,
        (unsigned long)(GetTickCount() - began));
}

/* Waits up to 3 s for module m to be linked and counting frames. */
static void check_linked(const char* when, int m) {
  int i, first = api.getModuleNumberOfPackets(m), status = 0;
  for (i = 0; i < 300 && !(status == 1 && api.getModuleNumberOfPackets(m) > first + 10); ++i) {
    status = api.getModuleStatus(m);
    Sleep(10);
  }
  CHECK(status == 1, "%s: module %d not linked", when, m);
  CHECK(api.getModuleNumberOfPackets(m) > first + 10, "%s: module %d frames not counted (%d, before %d)", when, m,
        api.getModuleNumberOfPackets(m), first);
  CHECK(api.getModuleLastComm(m) >= 0 && api.getModuleLastComm(m) < 1000, "%s: module %d last contact %d ms ago",
        when, m, api.getModuleLastComm(m));
}

/* Outputs the simulator must show: the host prints what it holds and holds it for 2.5 s,
 * so that at least two of the simulator's once-a-second reports carry it. */
static void hold_outputs(int on) {
  CHECK(api.setValue("LAMP_A", on ? 1.0f : 0.0f), "LAMP_A not written");
  CHECK(api.setValue("lamp_b", on ? 1.0f : 0.0f), "LAMP_B not written");
  CHECK(api.setValue("FAN_A", on ? 0.5f : 0.0f), "FAN_A not written");
  CHECK(api.setValue("HORN_A", on ? 1.0f : 0.0f), "HORN_A not written");
  CHECK(api.setValue("VBIT_A", on ? 1.0f : 0.0f), "VBIT_A not written");
  CHECK(api.setValue("VFLOAT_A", on ? 0.25f : 0.0f), "VFLOAT_A not written");
  CHECK(api.setValueChar("VTEXT_A", on ? "Se\xF1" "al 1" : "off"), "VTEXT_A not written");
  printf("holding outputs %s\n", on ? "on" : "off");
  fflush(stdout);
  Sleep(2500);
}

/* Processor time of the whole process, in ms. */
static double process_cpu_ms(void) {
  FILETIME created, exited, kernel, user;
  ULARGE_INTEGER k, u;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  k.LowPart = kernel.dwLowDateTime, k.HighPart = kernel.dwHighDateTime;
  u.LowPart = user.dwLowDateTime, u.HighPart = user.dwHighDateTime;
  return (double)(k.QuadPart + u.QuadPart) / 10000.0;
}

/* After close the worker threads stay, idle: they must not keep a processor busy. */
static void check_idle(void) {
  double before = process_cpu_ms(), used;
  Sleep(1000);
  used = process_cpu_ms() - before;
  CHECK(used < 200.0, "idle after close, the process used %.0f ms of processor time in 1 s", used);
}

static void check_module_info(int modules) {
  const char* t;
  CHECK(api.getModuleNumber() == modules, "getModuleNumber is %d, not %d", api.getModuleNumber(), modules);
  t = api.getModuleName(0);
  CHECK(t && strcmp(t, "PANEL") == 0, "getModuleName(0) is \"%s\"", t ? t : "(null)");
  t = api.getModuleIP(0);
  CHECK(t && strcmp(t, MODULE_ADDRESS) == 0, "getModuleIP(0) is \"%s\"", t ? t : "(null)");
  CHECK(api.getModuleParameter(0, 0) == 0, "module type reads %d", api.getModuleParameter(0, 0));
  t = api.getModuleIP(1);
  CHECK(t && strcmp(t, VIRTUAL_ADDRESS) == 0, "getModuleIP(1) is \"%s\"", t ? t : "(null)");
  CHECK(api.getModuleParameter(1, 0) == 100, "module 1 type reads %d", api.getModuleParameter(1, 0));
  t = api.getSignalName(0, 0, 1);
  CHECK(t && strcmp(t, "LAMP_B") == 0, "BO channel 1 is \"%s\"", t ? t : "(null)");
}

static int run_cabin(const char* config, const char* ghostConfig) {
  char logName[MAX_PATH], mainPath[MAX_PATH], ghostPath[MAX_PATH], loading[MAX_PATH + 64];
  char* log;
  size_t len = 0, pos = 0;
  int rc;
  const char* t;

  if (!enter_fresh_folder("cabin")) return 1;
  if (!CopyFileA(config, "ZRNTelvoConfig.ini", FALSE) || !CopyFileA(ghostConfig, "ghost.ini", FALSE) ||
      !GetFullPathNameA("ZRNTelvoConfig.ini", MAX_PATH, mainPath, NULL) ||
      !GetFullPathNameA("ghost.ini", MAX_PATH, ghostPath, NULL)) {
    fail("cannot copy %s and %s", config, ghostConfig);
    return 1;
  }

  rc = api.start();
  CHECK(rc == 1, "start against the simulator answered %d, not 1", rc);
  if (rc != 1 && rc != -3) {
    leave_folder();
    return 1;
  }
  CHECK(api.getStatus() == 1, "getStatus after start is not 1");
  CHECK(api.start() == -4, "a second start did not answer -4");
  check_module_info(2);
  check_linked("first start", 0);
  check_linked("first start", 1);
  check_inputs_flow("first start");
  hold_outputs(0);
  hold_outputs(1);
  t = api.getLastCommError();
  CHECK(t && strcmp(t, "ZRNTelvoCommError: Sin errores de comunicacion detectados") == 0, "comm error: \"%s\"",
        t ? t : "(null)");
  CHECK(api.close() == true, "close answered false");
  CHECK(api.getValue("LAMP_A") == -1.0f, "signals still readable after close");
  CHECK(api.close() == false, "a second close answered true");
  check_idle();

  /* Start again, with the host's own paths in Windows form (drive, backslashes):
   * configuration read again, same threads, receive socket kept. */
  rc = api.start2(mainPath, "absent-default.ini", "absent-local.ini");
  CHECK(rc == 1, "the start after close answered %d, not 1", rc);
  check_module_info(2);
  check_linked("second start", 0);
  check_linked("second start", 1);
  check_inputs_flow("second start");
  CHECK(api.getValue("LAMP_A") == 0.0f, "LAMP_A reads %g after the new start, not 0", api.getValue("LAMP_A"));
  hold_outputs(0);
  CHECK(api.close() == true, "the second close answered false");

  /* A module that never answers: started all the same (-3), the others keep cycling. */
  rc = api.start2(ghostPath, "absent-default.ini", "absent-local.ini");
  CHECK(rc == -3, "the start with a silent module answered %d, not -3", rc);
  CHECK(api.getStatus() == 1, "getStatus after -3 is not 1");
  CHECK(api.start() == -4, "a start after -3 did not answer -4");
  CHECK(api.getModuleNumber() == 3, "getModuleNumber is %d, not 3", api.getModuleNumber());
  CHECK(api.getModuleStatus(2) == 0, "the silent module reads linked");
  check_linked("start with a silent module", 0);
  check_linked("start with a silent module", 1);
  check_inputs_flow("start with a silent module");
  t = api.getLastCommError();
  CHECK(t && strcmp(t, "ZRNTelvoCommError: Sin errores de comunicacion detectados") == 0,
        "comm error after unanswered searches: \"%s\"", t ? t : "(null)");
  CHECK(api.getModuleStatus(2) == 0, "the silent module became linked");
  CHECK(api.close() == true, "the third close answered false");

  CHECK(find_logs(logName, sizeof logName) == 1, "not exactly one log file");
  log = read_file(logName, &len);
  if (!log) {
    fail("cannot read the log file");
  } else {
    check_log_form(log, len);
    for (rc = 0; rc < 2; ++rc) {
      snprintf(loading, sizeof loading, "Cargando datos configuracion fichero: %s",
               rc == 0 ? "./ZRNTelvoConfig.ini" : mainPath);
      expect_later(log, &pos, START_LINE);
      expect_later(log, &pos, loading);
      expect_later(log, &pos, "startZRNTelvo: Fichero de configuracion leido correctamente");
      if (rc == 1)
        expect_later(log, &pos, "SOCKET servidor ya estaba creado, por lo que no se crear\xE1 nuevamente");
      expect_later(log, &pos, "startZRNTelvo: Sockets inicializados correctamente");
      expect_later(log, &pos, "startZRNTelvo: Conexi\xF3n con TELVO establecida satisfactoriamente");
      expect_later(log, &pos, "start_ZRNTELVO: Libreria TELVO inicializada con \xE9xito (dllStarted=true)");
      if (rc == 0)
        expect_later(log, &pos,
                     "start_ZRNTELVO: \xA1\xA1\xA1\xA1\xA1 Error -4. Se ha invocado metodo start cuando ya habia sido "
                     "iniciado (dllStarted=true). Primero se debe invocar close_ZRNBtelvo()...\n\n");
      expect_later(log, &pos, "closeZRNTelvo: Subsistema de sockets cerrado correctamente");
      expect_later(log, &pos, "closeZRNTelvo: signalMap vaciado correctamente. Fin secuencia CLOSE.\n\n");
    }
    snprintf(loading, sizeof loading, "Cargando datos configuracion fichero: %s", ghostPath);
    expect_later(log, &pos, START_LINE);
    expect_later(log, &pos, loading);
    /* Two joystick bindings and no joystick: each binding one line. */
    expect_later(log, &pos, "startZRNTelvo: Modo USB habilitado");
    expect_later(log, &pos, "USB: JOYSTICK0_DEVICE=046d:c29b serial=W-77: ning\xFAn dispositivo conectado coincide");
    expect_later(log, &pos, "USB: JOYSTICK1_DEVICE=0eb7:1839: ning\xFAn dispositivo conectado coincide");
    expect_later(log, &pos, "startZRNTelvo: Encontrado 6 dispositivos USB...");
    {
      int unmatched = 0;
      const char* p = log;
      while ((p = strstr(p, "dispositivo conectado coincide")) != NULL) ++unmatched, ++p;
      CHECK(unmatched == 2, "%d lines of unmatched joystick bindings, not 2", unmatched);
    }
    expect_later(log, &pos, "checkModulos: Encontrado modulo 1");
    expect_later(log, &pos, "checkModulos: Error. Imposible encontrar modulo 2");
    expect_later(log, &pos, "start_ZRNTELVO: Error. No fue posible realizar conexion con modulos TELVO");
    expect_later(log, &pos, "start_ZRNTELVO: Libreria TELVO inicializada con \xE9xito (dllStarted=true)");
    expect_later(log, &pos,
                 "start_ZRNTELVO: \xA1\xA1\xA1\xA1\xA1 Error -4. Se ha invocado metodo start cuando ya habia sido "
                 "iniciado (dllStarted=true). Primero se debe invocar close_ZRNBtelvo()...\n\n");
    expect_later(log, &pos, "closeZRNTelvo: signalMap vaciado correctamente. Fin secuencia CLOSE.\n\n");
    free(log);
  }
  leave_folder();
  return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  char dllPath[MAX_PATH];
  HMODULE dll;
  int rc;
  if (argc < 3) {
    printf("usage: zrn_win_host <ZRNTelvo.dll> config | cabin <configuration> <configuration with a silent module>"
           " | exit <configuration>\n");
    return 2;
  }
  /* Made absolute first: the checks change the working folder. */
  if (!GetFullPathNameA(argv[1], MAX_PATH, dllPath, NULL)) return 2;
  dll = LoadLibraryA(dllPath);
  if (!dll) {
    printf("FAIL cannot load %s (error %lu)\n", dllPath, (unsigned long)GetLastError());
    return 1;
  }
  if (!resolve(dll)) return 1;
  if (strcmp(argv[2], "config") == 0) {
    rc = run_config();
    if (enter_fresh_folder("host")) {
      check_host_information(dllPath);
      leave_folder();
    }
    if (failures) rc = 1;
  } else if (strcmp(argv[2], "exit") == 0 && argc > 3) {
    /* Windows stops the worker threads wherever they are before the library's static
     * destructors run; those must not wait for a lock a stopped thread held. */
    char config[MAX_PATH];
    if (!GetFullPathNameA(argv[3], MAX_PATH, config, NULL) || !enter_fresh_folder("exit") ||
        !CopyFileA(config, "ZRNTelvoConfig.ini", FALSE))
      return 2;
    rc = api.start();
    CHECK(rc == 1, "start answered %d, not 1", rc);
    check_linked("before exit", 0);
    printf("exit: ending the process without close\n");
    fflush(stdout);
    return failures == 0 ? 0 : 1;
  } else if (strcmp(argv[2], "cabin") == 0 && argc > 4) {
    char config[MAX_PATH], ghost[MAX_PATH];
    if (!GetFullPathNameA(argv[3], MAX_PATH, config, NULL) || !GetFullPathNameA(argv[4], MAX_PATH, ghost, NULL))
      return 2;
    rc = run_cabin(config, ghost);
    /* The worker threads outlive close; unloading must not pull their code away. */
    if (!FreeLibrary(dll)) fail("FreeLibrary failed");
    Sleep(500);
    dll = LoadLibraryA(dllPath);
    if (!dll || !resolve(dll)) fail("the library cannot be loaded again after FreeLibrary");
    else if (api.getStatus() != 1) fail("the library lost its state across FreeLibrary (getStatus %d)", api.getStatus());
    if (failures) rc = 1;
  } else {
    printf("unknown mode %s\n", argv[2]);
    return 2;
  }
  printf("%s: %s\n", argv[2], rc == 0 ? "passed" : "FAILED");
  return rc;
}
