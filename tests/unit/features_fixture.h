// Shared fixture of the device, feature, virtual-signal and report tests: a fresh log file
// in a temporary directory, reset records, and INI text parsed in memory.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/cabin_config.h"
#include "../support/testdir.h"
#include "config/devices.h"
#include "config/loader_steps.h"
#include "config/profile.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"
#include "link/ffb.h"
#include "link/motion.h"

namespace zrn::testing {

// A message as the log holds it: source text is UTF-8, the log Windows-1252.
inline std::string cp1252(const std::string& utf8) {
  std::vector<char> buf(utf8.size() + 1);
  utf8ToCp1252(utf8.c_str(), buf.data(), buf.size());
  return buf.data();
}

// The end of a load for a default configuration whose only declared signal is the output LAMP: the
// summary, the header, then every record in map order (worked out by hand).
inline std::vector<std::string> lampCabinReport() {
  return {
      cp1252("Lectura de ficheros de configuración realizada correctamente :)"),
      "COMM_MODE seleccionado: 1",
      "COMM_DELAY: 1",
      cp1252("Mostrando mapa de señales disponibles"),
      "NOMBRE:INPUT_TYPE:SIGNAL_TYPE:MIN:MAX:CENTER:DEADZONE",
      "BRAKE:0:5:0.000:0.000:0.000:0.000",
      "ENGINEON:0:5:0.000:0.000:0.000:0.000",
      "GAMASW:0:5:0.000:0.000:0.000:0.000",
      "GEARIN:0:5:0.000:0.000:0.000:0.000",
      "GEARSW_M:0:5:0.000:0.000:0.000:0.000",
      "GLOCKV:0:5:0.000:0.000:0.000:0.000",
      "LAMP:0:0:0.000:0.000:0.000:0.000",
      "RPM_NORM:0:5:0.000:0.000:0.000:0.000",
      "VOID:0:6:0.000:0.000:0.000:0.000",
      "WHEEL:0:5:0.000:0.000:0.000:0.000",
  };
}

class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<test::TempDir>();
    log_ = dir_->file("log.txt");
    ASSERT_LT(log_.size(), sizeof process.logFileName);
    copyText(process.logFileName, sizeof process.logFileName, log_);
    process.logCreated = true;
    resetRecords();
  }
  void TearDown() override {
    process.logCreated = false;
    resetRecords();
    dir_.reset();
  }

  static void resetRecords() {
    test::resetRecords();
    SignalRecord* v = cabin.signals.insert("VOID");
    v->signalType = kFree;
  }

  // A module signal as a declaration would leave it.
  static SignalRecord* declare(const char* name, int16_t type, int16_t module = 0, int16_t channel = 0) {
    SignalRecord* r = cabin.signals.insert(name);
    r->signalType = type;
    r->module = module;
    r->channel = channel;
    if (type <= kRELAY) cabin.names.setChannel(module, type, channel, name);
    return r;
  }

  static IniFile ini(const std::string& text) {
    IniFile f;
    f.parse(text);
    return f;
  }

  // The log's messages without their clock prefix, as Windows-1252 bytes.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(log_, std::ios::binary);
    std::string l;
    while (std::getline(in, l)) {
      std::size_t p = l.find(": ");
      out.push_back(p == std::string::npos ? l : l.substr(p + 2));
    }
    return out;
  }
  bool logged(const std::string& utf8) const {
    const std::string want = cp1252(utf8);
    for (const auto& l : lines())
      if (l == want) return true;
    return false;
  }
  int linesContaining(const std::string& utf8) const {
    const std::string want = cp1252(utf8);
    int n = 0;
    for (const auto& l : lines()) n += l.find(want) != std::string::npos;
    return n;
  }

  std::unique_ptr<test::TempDir> dir_;
  std::string log_;
};

}  // namespace zrn::testing
