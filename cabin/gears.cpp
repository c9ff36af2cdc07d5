// Gear selection: the two-axis lever decoder and its gear lock, the lock's clutch
// hysteresis, the keyboard gear and the USB gear lever.
#include <cstdint>

#include "cabin/cabin_state.h"
#include "cabin/steps.h"
#include "core/blocks.h"
#include "core/cabin_settings.h"
#include "core/devices.h"
#include "core/log.h"
#include "core/records.h"
#include "core/signals.h"
#include "core/state.h"
#include "cabin/computed_signals.h"

namespace zrn {
namespace {

// lockEnabled and lockMode start from the loaded settings and then follow the mode signals.
void takeLockSettings() noexcept {
  // LogicCabin is renewed at each start, so the settings are taken once per start. Copying them on
  // every cycle would undo what the mode signals chose in twoAxisGearAndLock.
  if (logicCabin.lockSettingsTaken) return;
  logicCabin.lockSettingsTaken = true;
  logicCabin.lockEnabled = cabin.settings.gearLock.lockEnabled;
  logicCabin.lockMode = cabin.settings.gearLock.lockMode;
}

// Both ends belong to the column: centre 0.2 with half 0.05 accepts 0.15 to 0.25. A NaN position
// is in no column.
bool inColumn(float x, float centre, float half) noexcept { return centre - half <= x && x <= centre + half; }

// The lever counts as engaged near either end of its y travel: with a zone of 0.1, y up to 0.1 or
// from 0.9 gives 1, anything between gives 0.
void writeEngaged(float y) noexcept {
  const float zone = cabin.settings.gearLock.gearEngagedZone;
  setValue(cabin.settings.gearLock.gearEngagedVirtualSignal, (y >= 1.0f - zone || y <= zone) ? 1.0f : 0.0f);
}

// Half the height of the neutral band around 0.5. A zone of 0.5 gives 0.25, so neutral runs from
// 0.25 to 0.75.
double halfNeutralY() noexcept { return static_cast<double>(cabin.settings.gearLever.yNeutralZone * 0.5f); }

// Tells whether the engine speed allows gear g after the last engaged one. A lower gear is checked
// against dd to du, a higher one against ud to uu, and the same gear against dd to uu. The
// comparison is numeric, so a reverse gear counts as a shift down.
bool inUnlockWindow(float g, float rpm) noexcept {
  const float last = logicCabin.lastEngagedGear;
  const float dd = cabin.settings.gearLock.rpmGearDownUnlockDownRatio,
              du = cabin.settings.gearLock.rpmGearDownUnlockUpRatio;
  const float ud = cabin.settings.gearLock.rpmGearUpUnlockDownRatio,
              uu = cabin.settings.gearLock.rpmGearUpUnlockUpRatio;
  if (g == last && dd <= rpm && rpm <= uu) return true;
  if (g < last && dd <= rpm && rpm <= du) return true;
  if (g > last && ud <= rpm && rpm <= uu) return true;
  // With the speed byte at 0, the gears up to 2, reverse included, unlock at any engine speed.
  return process.ffb.speedByte == 0 && g <= 2.0f;
}

// The engine-speed lock: writes the gear of the present state, then moves the state on.
bool engineSpeedLock(float g, float engaged) noexcept {
  const char* gearName = cabin.settings.gearLever.gearName;
  const float rpm = getValue(cabin.settings.gearLock.rpmVirtualSignal);
  if (rpm < 0.0001f) logicCabin.lockState = -1;  // a missing engine-speed signal reads -1: stopped
  const bool clutch = logicCabin.lockClutchPressed;
  // The returned value is the lock output for this cycle. A state set below takes effect on the
  // next cycle, because the gear has already been written.
  switch (logicCabin.lockState) {
    // Stopped: the gear stays 0 until the lever is seen in neutral, and the history is cleared, so
    // the next gear is compared with 0.
    case -1:
      writeSignal(gearName, 0.0f);
      if (g == 0.0f) logicCabin.lockState = 0;
      logicCabin.lastEngagedGear = 0.0f;
      logicCabin.lockBlocked = false;
      return false;
    case 0:
      writeSignal(gearName, 0.0f);
      // Releasing the clutch lifts the block set in state 3. One clutch press therefore cannot
      // both take a gear out and unlock the next one.
      if (!clutch)
        logicCabin.lockBlocked = false;
      else if (g != 0.0f && !logicCabin.lockBlocked && inUnlockWindow(g, rpm))
        logicCabin.lockState = 1;
      return true;
    case 1:
      writeSignal(gearName, 0.0f);
      if (!clutch) logicCabin.lockState = 0;
      if (g == 0.0f) logicCabin.lockState = 0;
      // The order of these tests matters, as the last one that applies wins: a released clutch
      // alone returns to state 0, but with the lever at the end of its travel it goes on to state
      // 2.
      if (engaged > 0.9f && !clutch) logicCabin.lockState = 2;
      return false;
    case 2:
      writeSignal(gearName, g);
      // Kept as the reference that inUnlockWindow uses for the next shift.
      logicCabin.lastEngagedGear = g;
      if (clutch) logicCabin.lockState = 3;
      return true;
    case 3:
      writeSignal(gearName, 0.0f);
      // Releasing the clutch with the lever still engaged resumes the same gear. The neutral test
      // comes after it and overrides it.
      if (engaged > 0.9f) logicCabin.lockState = clutch ? 3 : 2;
      if (g == 0.0f) {
        logicCabin.lockState = 0;
        logicCabin.lockBlocked = true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

// Decodes the lever position into a gear: negative for reverse, 0 for neutral or a missing axis.
// For types 1 and 3 it also writes the engaged signal, so a caller that only wants the gear, such
// as clutchFrictionFeedback, refreshes that signal too.
int twoAxisLeverGear() noexcept {
  const SignalRecord* rx = cabin.signals.find(cabin.settings.gearLever.gearXSignal);
  const SignalRecord* ry = cabin.signals.find(cabin.settings.gearLever.gearYSignal);
  if (!rx || !ry) {
    debugLogf("Error en _get2AxisGear()");
    return 0;
  }
  const float x = rx->value, y = ry->value;
  const float hx = cabin.settings.gearLever.xNeutralZone * 0.5f;
  const double hy = halfNeutralY();
  const int type = cabin.settings.gearLever.gearType;
  if (type == 1 || type == 3) writeEngaged(y);
  // Low y is forward. The comparisons are strict, so a position exactly on the edge of the band is
  // still neutral.
  const bool forward = static_cast<double>(y) < 0.5 - hy;
  const bool back = static_cast<double>(y) > 0.5 + hy;
  switch (type) {
    case 0:
      // Three columns split by the x neutral zone: with a zone of 0.2, x below 0.4 gives 1 or 2,
      // up to 0.6 gives 3 or 4, and above that 5 or reverse.
      if (!forward && !back) return 0;
      if (x < 0.5f - hx) return forward ? 1 : 2;
      if (x <= 0.5f + hx) return forward ? 3 : 4;
      return forward ? 5 : -1;
    case 1: {
      if (!forward && !back) return 0;
      // The range was latched in neutral, so moving the range switch with a gear in does not
      // change the decoded gear. It adds 4 in the x1 and x3 columns only: 3 becomes 7.
      const int range = logicCabin.latchedRange > 0.9f ? 4 : 0;
      // Columns are tried in this order, so where two overlap the earlier one wins. Outside them
      // all the result is neutral.
      if (inColumn(x, cabin.settings.gearLever.xR, hx)) return forward ? -1 : -2;
      if (inColumn(x, cabin.settings.gearLever.x1, hx)) return (forward ? 1 : 2) + range;
      if (inColumn(x, cabin.settings.gearLever.x3, hx)) return (forward ? 3 : 4) + range;
      if (inColumn(x, cabin.settings.gearLever.x5, hx)) return forward ? 5 : 6;
      if (inColumn(x, cabin.settings.gearLever.x7, hx)) return forward ? 7 : 8;
      return 0;
    }
    case 2:
      // Only y counts here, in quarters of the travel: 0.6 gives 2, and exactly 0.5 gives 1.
      if (y > 0.75f) return 3;
      if (y > 0.5f) return 2;
      if (y > 0.25f) return 1;
      return 0;
    case 3:
      if (!forward && !back) return 0;
      // Reverse exists only to the back; forward in this column reads as neutral.
      if (inColumn(x, cabin.settings.gearLever.xR, hx)) return back ? -1 : 0;
      if (inColumn(x, cabin.settings.gearLever.x1, hx)) return forward ? 1 : 2;
      if (inColumn(x, cabin.settings.gearLever.x3, hx)) return forward ? 3 : 4;
      // No column check for the last pair: any x outside the three columns gives 5 or 6.
      return forward ? 5 : 6;
    default:
      return 0;
  }
}

// Between the two thresholds the state is kept, so a noisy clutch does not toggle the lock. With
// an activation value of 0.5 it presses at 0.7 and releases at 0.3. For a clutch signal from 0 to
// 1 the value has to lie between about 0.2 and 0.8 for both thresholds to be reachable.
void lockClutchHysteresis() noexcept {
  const float c = getValue(cabin.settings.gearLock.clutchSignal);
  const float h = cabin.settings.gearLock.clutchValueForActivation;
  if (logicCabin.lockClutchPressed) {
    if (c <= h - 0.2f) logicCabin.lockClutchPressed = false;
  } else if (c >= h + 0.2f) {
    logicCabin.lockClutchPressed = true;
  }
}

void twoAxisGearAndLock() noexcept {
  const char* gearName = cabin.settings.gearLever.gearName;
  const float g = static_cast<float>(twoAxisLeverGear());
  // Read after the decoder, which writes this signal for types 1 and 3; read earlier, it would
  // belong to the previous cycle's position.
  const float engaged = readSignal(cabin.settings.gearLock.gearEngagedVirtualSignal);
  const int type = cabin.settings.gearLever.gearType;
  // These types have no lock: the gear goes straight out and the lock output is not written.
  if (type == 0 || type == 2) {
    writeSignal(gearName, g);
    return;
  }
  if (type != 1 && type != 3) return;
  takeLockSettings();
  const double y = readSignal(cabin.settings.gearLever.gearYSignal);
  const double hy = halfNeutralY();
  // The same band as the decoder's neutral, edges included. The range changes only here, while the
  // decoded gear is 0.
  if (0.5 - hy <= y && y <= 0.5 + hy) {
    if (const SignalRecord* range = cabin.signals.find(cabin.settings.gearLock.gamaSignal)) {
      logicCabin.latchedRange = range->value;
      writeSignal(cabin.settings.gearLock.gamaVirtualSignal, logicCabin.latchedRange);
    }
  }
  // The splitter is passed on only with the clutch pressed; until then its virtual signal is not
  // written.
  if (logicCabin.lockClutchPressed)
    writeSignal(cabin.settings.gearLock.splitterVirtualSignal, readSignal(cabin.settings.gearLock.splitterSignal));

  bool locked = false;
  // Activation takes precedence over the lock modes: the gear passes unchanged and the output
  // reports locked.
  if (getValue(cabin.settings.gearLock.activationVirtualSignal) > 0.5f) {
    writeSignal(gearName, g);
    locked = true;
  } else {
    // The pairs 0/0, 1/0 and 1/1 select off, mode 0 and mode 1. Any other pair, such as two
    // unknown signals reading -1, keeps the present choice, at first the loaded settings.
    const float m0 = getValue(cabin.settings.gearLock.lockModeSignal0),
                m1 = getValue(cabin.settings.gearLock.lockModeSignal1);
    if (m0 == 0.0f && m1 == 0.0f) {
      logicCabin.lockEnabled = false;
    } else if (m0 == 1.0f && m1 == 0.0f) {
      logicCabin.lockEnabled = true;
      logicCabin.lockMode = 0;
    } else if (m0 == 1.0f && m1 == 1.0f) {
      logicCabin.lockEnabled = true;
      logicCabin.lockMode = 1;
    }
    if (!logicCabin.lockEnabled) {
      writeSignal(gearName, g);
    } else if (logicCabin.lockMode == 0) {
      // Mode 0 passes the gear only near the end of the lever's travel, and reports locked
      // whenever the clutch is not pressed.
      writeSignal(gearName, engaged > 0.5f ? g : 0.0f);
      locked = !logicCabin.lockClutchPressed;
    } else if (logicCabin.lockMode == 1) {
      locked = engineSpeedLock(g, engaged);
    }
  }
  // The inequality flips the output when inverted is set: an unlocked lever then writes 1.
  setValue(cabin.settings.gearLock.activationSignal, locked != cabin.settings.gearLock.inverted ? 1.0f : 0.0f);
}

void keyboardGear() noexcept {
  if (!cabin.settings.gearDevices.keyboardGear) return;
  SignalRecord* rec = cabin.signals.find(cabin.settings.gearDevices.keyboardGearSignal);
  if (!rec) return;
  const bool down = keyPressed(cabin.settings.gearDevices.keyForGearDown);
  const bool up = keyPressed(cabin.settings.gearDevices.keyForGearUp);
  // The latch allows one step per press: a held key counts once, and both keys must be up before
  // the next step. If both go down in the same cycle, the down key takes the latch.
  if (down && logicCabin.keyboardGearLatch == 0) {
    logicCabin.keyboardGear -= 1;
    logicCabin.keyboardGearLatch = 1;
  }
  if (up && logicCabin.keyboardGearLatch == 0) {
    logicCabin.keyboardGear += 1;
    logicCabin.keyboardGearLatch = 1;
  }
  // Neutral has no latch, so it also cancels a step made in the same cycle.
  if (keyPressed(cabin.settings.gearDevices.keyForGearNeutral)) logicCabin.keyboardGear = 0;
  if (!up && !down) logicCabin.keyboardGearLatch = 0;
  // The stored count itself is limited, so extra presses at 8 do not have to be undone before
  // shifting down.
  if (logicCabin.keyboardGear < -2) logicCabin.keyboardGear = -2;
  if (logicCabin.keyboardGear > 8) logicCabin.keyboardGear = 8;
  rec->value = static_cast<float>(logicCabin.keyboardGear);
}

void usbGearLever() noexcept {
  if (!cabin.settings.gearDevices.usbGear) return;
  SignalRecord* rec = cabin.signals.find(cabin.settings.gearDevices.usbGearSignal);
  if (!rec) return;
  // A shifter number outside the joystick table reads as no button pressed.
  const int id = cabin.settings.gearDevices.gearUsbId;
  const uint32_t buttons = id >= 0 && id < kJoysticks ? logicCabin.usb.joystickTable[id].buttons : 0u;
  // Every bit of the mask must be pressed, so a mask of 6 needs bits 1 and 2 together. A zero mask
  // matches at all times.
  auto matches = [buttons](uint32_t mask) { return (buttons & mask) == mask; };
  float gear = 0.0f;
  if (cabin.settings.gearDevices.usbGearType == 0) {
    // The lowest matching gear wins, and reverse is looked at only when no forward gear matches.
    for (int i = kGear1; i <= kGear6; ++i)
      if (matches(cabin.settings.gearDevices.gearMask[i])) {
        gear = static_cast<float>(i - kGear1 + 1);
        break;
      }
    if (gear == 0.0f && matches(cabin.settings.gearDevices.gearMask[kGearR])) gear = -1.0f;
  } else if (cabin.settings.gearDevices.usbGearType == 1) {
    // A splitter reading of exactly 0.5 leaves the virtual signal as it was.
    const float splitter = readSignal(cabin.settings.gearDevices.splitterSignal);
    if (splitter > 0.5f)
      writeSignal(cabin.settings.gearLock.splitterVirtualSignal, 1.0f);
    else if (splitter < 0.5f)
      writeSignal(cabin.settings.gearLock.splitterVirtualSignal, 0.0f);
    const int range = readSignal(cabin.settings.gearDevices.gamaSignal) >= 1.0f ? 1 : 0;
    // In this type the first two masks are the reverse gears and the other four give 1 to 4, or 5
    // to 8 with the range on: kGear5 with the range on gives 4 + 2 + 1 = 7.
    if (matches(cabin.settings.gearDevices.gearMask[kGear1]))
      gear = -1.0f;
    else if (matches(cabin.settings.gearDevices.gearMask[kGear2]))
      gear = -2.0f;
    else
      for (int i = kGear3; i <= kGear6; ++i)
        if (matches(cabin.settings.gearDevices.gearMask[i])) {
          gear = static_cast<float>(4 * range + (i - kGear3) + 1);
          break;
        }
  } else {
    // An unknown type leaves the record untouched, while a known type with no match writes 0
    // below.
    return;
  }
  rec->value = gear;
}

}  // namespace zrn
