// Shared by the two frame targets: a 14-module cabin of given types, loaded once per
// process, and one input run through the receive path's acceptance, the decoder and the
// discovery answer check. Byte 0 of an input picks the sender (bits 0-1: the address of the
// module the datagram names, of the module in bits 2-7, of a stranger, or none); the rest
// is the datagram.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/state.h"
#include "fuzz/fuzz_support.h"
#include "link/discovery.h"
#include "link/frames.h"

namespace zrn::fuzz {

inline std::string cabinText(const int (&types)[14]) {
  std::ostringstream s;
  s << "[HW_SETTINGS]\nMODULE_NUMBER=14\n[IP_SETTINGS]\n";
  for (int i = 0; i < 14; ++i) s << "IP_" << i << "=10.0.0." << 10 + i << "\n";
  s << "[VP_MAP_SETTINGS]\n";
  for (int i = 0; i < 14; ++i) {
    const int type = types[i];
    s << "IP_" << i << "_TYPE=" << type << "\nIP_" << i << "_NAME=M" << i << "\n";
    if (type >= 99) {
      s << "IP_" << i << "_PORT=" << 1704 + i << "\n";
      const char* families[] = {"INPUT_SIGNAL_BIN", "OUTPUT_SIGNAL_BIN", "INPUT_SIGNAL_FLOAT", "OUTPUT_SIGNAL_FLOAT",
                                "OUTPUT_SIGNAL_CHAR"};
      for (int f = 0; f < 5; ++f)
        for (int j = 0; j < 12; ++j) s << "IP_" << i << "_" << families[f] << j << "=V" << i << "_" << f << "_" << j << "\n";
      continue;
    }
    // Seven channels of each kind (the totals allow 100 over all modules), one of them free, one digital input inverted, analogue
    // inputs of every behaviour.
    s << "IP_" << i << "_BO=";
    for (int c = 0; c < 7; ++c) {
      s << (c ? "," : "");
      if (c == 3)
        s << "[VOID]";
      else
        s << "BO" << i << "_" << c << ",0";
    }
    s << "\nIP_" << i << "_BI=";
    for (int c = 0; c < 7; ++c) s << (c ? "," : "") << "BI" << i << "_" << c << "," << (c == 2 ? 1 : 0);
    s << "\nIP_" << i << "_AI=";
    for (int c = 0; c < 7; ++c)
      s << (c ? "," : "") << "AI" << i << "_" << c << ",0.5,4.5," << (c % 2 ? "2@2.5" : "1") << "," << c % 5;
    s << "\nIP_" << i << "_PWM=PWM" << i << ",0.5\nIP_" << i << "_RELAY=RELAY" << i << "\nIP_" << i
      << "_CHAR=CHAR" << i << "\n";
  }
  s << "[OTHER_SETTINGS]\nCOMM_MODE=0\nCOMM_DELAY=1\nHISTERESIS=0.01\n";
  return s.str();
}

inline void loadCabinOnce(const int (&types)[14]) {
  static const bool loaded = loadFiles(cabinText(types), "", "");
  if (!loaded) {
    std::fprintf(stderr, "the fuzz cabin does not load\n");
    std::abort();
  }
}

inline int runFrame(const int (&types)[14], const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  loadCabinOnce(types);
  const uint8_t* frame = data + 1;
  const std::size_t len = size - 1;
  const int named = len >= 2 ? static_cast<int8_t>(frame[1]) : -1;
  const int sender = data[0] & 3;
  char from[16] = "10.0.0.99";  // a stranger
  if (sender == 0 && named >= 0 && named < 14) std::snprintf(from, sizeof from, "10.0.0.%d", 10 + named);
  if (sender == 1) std::snprintf(from, sizeof from, "10.0.0.%d", 10 + (data[0] >> 2) % 14);
  if (sender == 3) from[0] = '\0';

  const int accepted = acceptedModule(frame, len, from);
  for (int m = 0; m < 14; ++m) {
    const bool answer = isDiscoveryAnswer(frame, static_cast<int>(len), from, m);
    if (answer != (accepted == m)) {
      std::fprintf(stderr, "discovery and receive disagree on module %d\n", m);
      std::abort();
    }
  }
  if (accepted >= 0) decodeInputFrame(frame, len);
  // Digital inputs read 0 or 1 whatever the bytes said.
  for (auto& [key, r] : cabin.signals) {
    const float v = r.value;
    if ((r.signalType == kBI || r.signalType == kInputSignalBin) && r.inputType == 0 && v != 0.0f && v != 1.0f &&
        r.module < 14 && cabin.modules[r.module].type < 99) {
      std::fprintf(stderr, "digital input %s reads %f\n", r.name, static_cast<double>(v));
      std::abort();
    }
  }
  return 0;
}

}  // namespace zrn::fuzz
