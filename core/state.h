// The state of the one process-wide cabin. Each member is a plain struct whose default
// value is its load-time value, so a start resets it with one statement. What must
// survive a start (threads, log, paths, receive sockets) is in core/process.h instead.
#pragma once

#include "core/blocks.h"
#include "core/calibration_state.h"
#include "core/device_state.h"
#include "core/link_state.h"
#include "core/logic_state.h"
#include "core/process.h"
#include "core/records.h"
#include "core/settings.h"
#include "core/watchdog_state.h"

namespace zrn {

struct Cabin {
  LogicState logic;
  DeviceState devices;
  CalibrationState calibration;
  CabinRecords records;    // signalMap, moduleTable, moduleCount, modulePort
  NameTables names;        // channelNames, listNames (about 2 MB)
  CabinSettings settings;  // every setting the loader reads
  CabinBlocks blocks;      // force-feedback, motion and rumble blocks
  LinkState link;          // frame codecs: resolved slots, frame records, reset pulse
  WatchdogState watchdog;  // the host watchdog's stamp and safe state
};

extern Cabin cabin;

// Every member of the cabin back to its load-time value, and the cabin parts of lib
// (LibraryOptions, LibraryCabin). Start does this before a load, with no worker cycling.
void resetCabin() noexcept;

}  // namespace zrn
