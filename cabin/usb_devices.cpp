/*
 * Maps each joystick index to a platform joystick id, by device binding or by plug order, and
 * keeps the map current as devices change. resolve works out the map from a listing;
 * assignJoysticksAtStart stores it, and followJoysticks works it out again when the platform's
 * change counter moves. Both write the shared positions and joystickPresent flags. The start has
 * to run first, because it sets the counter and the positions that later calls compare with.
 */
#include "cabin/usb_devices.h"

#include <cstdio>
#include <cstring>

#include "cabin/cabin_state.h"
#include "core/clock.h"
#include "core/devices.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"

namespace zrn {
namespace {

using platform::JoystickIdentity;

constexpr double kLineGapMs = 1000.0;  // per index: a chattering connector logs once a second
constexpr uint32_t kAxisCentre = 32767;

struct Listing {
  JoystickIdentity d[platform::kJoystickIds];
  int n = 0;
  // Searches by platform id, which need not equal the place in the array.
  bool has(int id) const noexcept {
    for (int i = 0; i < n; ++i)
      if (static_cast<int>(d[i].id) == id) return true;
    return false;
  }
};

const JoystickBinding& bindingOf(int i) noexcept { return cabin.settings.usbDevices.bindings[i]; }

bool anyBinding() noexcept {
  for (int i = 0; i < kJoysticks; ++i)
    if (bindingOf(i).set) return true;
  return false;
}

// The stamp moves only when a line is allowed, so refused tries do not prolong the silence: after
// a line at 5000 ms, 5999 is refused and 6000 passes.
bool lineDue(double& last) noexcept {
  const double now = clockMs();
  if (now - last < kLineGapMs) return false;
  last = now;
  return true;
}

// The platform id a bound index reads, -1 when no device matches. Two or more matches are
// all named; the first by port path wins.
int boundPosition(int i, const Listing& l, bool report) noexcept {
  const JoystickBinding& b = bindingOf(i);
  // Holds places in l.d, not platform ids, hence the lookup through l.d for the returned id.
  int c[platform::kJoystickIds];
  const int n = bindingCandidates(b, l.d, l.n, c, static_cast<int>(platform::kJoystickIds));
  if (n == 0) {
    if (report) logf("USB: JOYSTICK%d_DEVICE=%s: ningún dispositivo conectado coincide", i, b.value);
    return -1;
  }
  if (n > 1 && report) {
    char all[400] = "";
    for (int k = 0; k < n; ++k) {
      const JoystickIdentity& d = l.d[c[k]];
      const std::size_t at = std::strlen(all);
      // Appends within the room left, so a long list of matches is cut short but stays terminated.
      std::snprintf(all + at, sizeof all - at, "%s\"%s\" en %s (joystick %u)", k ? ", " : "", d.name, d.path, d.id);
    }
    logf("USB: JOYSTICK%d_DEVICE=%s coincide con %d dispositivos: %s; se usa el primero por puerto", i, b.value, n,
         all);
  }
  return static_cast<int>(l.d[c[0]].id);
}

// Bound indexes first; an unbound index reads its number in plug order unless a binding
// took that device.
void resolve(const Listing& l, int (&pos)[kJoysticks], bool report) noexcept {
  // Indexed by platform id. With index 0 bound to the device at id 2, index 0 reads 2, an unbound
  // index 2 gets -1 and an unbound index 1 still reads 1.
  bool claimed[platform::kJoystickIds] = {};
  for (int i = 0; i < kJoysticks; ++i) {
    if (!bindingOf(i).set) continue;
    pos[i] = boundPosition(i, l, report);
    if (pos[i] >= 0) claimed[pos[i]] = true;
  }
  // Needs its own pass, because a binding on a higher index may claim the number of a lower one.
  for (int i = 0; i < kJoysticks; ++i)
    if (!bindingOf(i).set) pos[i] = claimed[i] ? -1 : i;
}

void list(Listing& l) noexcept { l.n = inputSource().listJoysticks(l.d, static_cast<int>(platform::kJoystickIds)); }

// Overwrites the table entry so that held buttons and axes do not stay at their last reading; with
// the setting off, that last reading remains.
void released(int i) noexcept {
  if (!cabin.settings.usbDevices.vanishedReleased) return;
  JoystickEntry& j = logicCabin.usb.joystickTable[i];
  j.x = j.y = j.z = j.r = j.u = j.v = kAxisCentre;
  j.buttons = 0;
  j.buttonNumber = 0;
  j.pov = platform::kHatCentred;
}

}  // namespace

void joystickPositions(const JoystickIdentity* list, int n, int (&pos)[kJoysticks]) noexcept {
  Listing l;
  for (; l.n < n && l.n < static_cast<int>(platform::kJoystickIds); ++l.n) l.d[l.n] = list[l.n];
  resolve(l, pos, false);
}

void assignJoysticksAtStart() noexcept {
  Listing l;
  // Without bindings the listing can stay empty, since unbound indexes take their own number
  // without looking at it.
  if (anyBinding()) list(l);
  logicCabin.usb.changesSeen = inputSource().devicesChanged();
  int pos[kJoysticks];
  resolve(l, pos, true);
  for (int i = 0; i < kJoysticks; ++i) {
    logicCabin.usb.position[i] = pos[i];
    cabin.joystickPresent[i] = pos[i] >= 0 && inputSource().joystickPresent(static_cast<unsigned>(pos[i]));
  }
}

void followJoysticks() noexcept {
  const unsigned changes = inputSource().devicesChanged();
  if (changes == logicCabin.usb.changesSeen) return;
  // Stored before the listing is taken, so a change the counter registers during the listing
  // triggers another pass on the next call.
  logicCabin.usb.changesSeen = changes;
  Listing l;
  list(l);
  int pos[kJoysticks];
  resolve(l, pos, false);
  for (int i = 0; i < kJoysticks; ++i) {
    const int old = logicCabin.usb.position[i];
    const bool bound = bindingOf(i).set;
    if (bound && pos[i] < 0) {
      // Its device is away: the index waits at its number (a replug there is read again)
      // unless another device now sits there.
      if (old >= 0 && l.has(old)) {
        // Position -1 makes readJoysticks skip this index, so it does not pick up the other
        // device's input.
        logicCabin.usb.position[i] = -1;
        cabin.joystickPresent[i] = false;
        released(i);
        if (lineDue(logicCabin.usb.lineMs[i]))
          logf("USB: el joystick %d no lee ningún dispositivo: el de JOYSTICK%d_DEVICE=%s no está y otro ocupa el "
               "joystick %d",
               i, i, bindingOf(i).value, old);
      }
      continue;
    }
    if (pos[i] == old) {
      // Plugged in after start: found now.
      if (!cabin.joystickPresent[i] && pos[i] >= 0 && l.has(pos[i]))
        cabin.joystickPresent[i] = inputSource().joystickPresent(static_cast<unsigned>(pos[i]));
      continue;
    }
    // Unbound indexes get here too: when a bound device moves from id 1 to id 2, an unbound index
    // 1 goes from -1 back to 1 and an unbound index 2 drops to -1.
    logicCabin.usb.position[i] = pos[i];
    // An unbound index keeps its number even with nothing plugged in there, so the listing is
    // checked as well.
    const bool there = pos[i] >= 0 && l.has(pos[i]) && inputSource().joystickPresent(static_cast<unsigned>(pos[i]));
    cabin.joystickPresent[i] = there;
    // lineDue comes last because it stamps the time; earlier in the test it would use up the gap
    // with no line written.
    if (bound && there && lineDue(logicCabin.usb.lineMs[i])) {
      boundPosition(i, l, true);  // names every match when there are several
      logf("USB: el joystick %d sigue a su dispositivo: joystick %d", i, pos[i]);
    }
    if (!there) released(i);
  }
}

// Called by readJoysticks for each failed read: the entry is released every time, but a line is
// logged only on the first failure of a run and when that index's gap has passed.
void joystickLost(int index, bool firstFailure) noexcept {
  if (!cabin.settings.usbDevices.vanishedReleased || index < 0 || index >= kJoysticks) return;
  released(index);
  if (firstFailure && lineDue(logicCabin.usb.lostLineMs[index]))
    logf("USB: joystick %d perdido; se lee suelto y centrado", index);
}

}  // namespace zrn
