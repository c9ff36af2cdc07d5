// Joysticks on Linux: the kernel joystick interface, /dev/input/js0 to js5 for ids 0 to 5,
// read without blocking and folded into the state Windows' extended joystick query gives.
//
// Mapping (struct js_event: u32 time, s16 value, u8 type, u8 number; 8 bytes):
//   - Axis events (type 2, the init flag 0x80 ignored): the axes that are not hats, in
//     the device's axis order, become X, Y, Z, R, U and V; further axes are not read.
//     Positions -32767..32767 become 0..65535 (a reading beyond either end is limited to it).
//   - The first hat (the axes the kernel's axis map names ABS_HAT0X and ABS_HAT0Y) becomes
//     the hat reading: 0 forward (Y negative), 18000 back, 9000 right (X positive), 27000
//     left, 65535 centred; on a diagonal the forward or back direction wins. A device file
//     that does not answer the axis-map query (a stand-in file) is read with the common
//     layout: axes 0 to 5 are X to V, axes 6 and 7 the hat.
//   - Button events (type 1): button n (from 0) is bit n of the button word; buttons 32 and
//     above are not read. The button number is the count of pressed buttons.
// A joystick found at start that vanishes (read error, or the end of a stream that is not
// a file) keeps its last state and reads as failed; its device file is opened again when
// it reappears under the same id. Each event is one line to the log, and a connector that
// chatters writes at most one a second. Who a joystick is comes from sysfs
// (/sys/class/input/jsN/device: name, uniq the serial, phys the port path, id/vendor and
// id/product).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/input.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "platform/common/messages.h"
#include "platform/linux/device_files.h"
#include "platform/linux/input_events.h"
#include "platform/platform.h"

namespace zrn::platform {
namespace {

using linuxdev::RecordStream;

struct Slot {
  char path[512] = "";
  RecordStream stream;
  bool found = false;     // found by the last capability query (start)
  bool vanished = false;  // found, then lost: reopened when its file reappears
  bool cutLogged = false;
  FlapLimiter lines;      // the vanished and back lines of a chattering connector
  linuxdev::JoystickFold fold;
};

Mutex gMu;
Slot gSlots[kJoystickIds];  // guarded by gMu

// Which kernel axis feeds which part of the state, from the device's axis map.
void mapAxes(Slot& s) noexcept {
  uint8_t map[ABS_CNT] = {};
  const bool known = ::ioctl(s.stream.fd(), JSIOCGAXMAP, map) >= 0;
  linuxdev::mapJoystickAxes(known ? map : nullptr, s.fold.axisSlot);
}

void fold(Slot& s, const unsigned char* rec) noexcept { linuxdev::foldJoystickEvent(s.fold, rec); }

// Reads what the joystick sent; false when it has gone (the stream is then closed).
bool pump(unsigned id, Slot& s) noexcept {
  int why = 0;
  const auto end = s.stream.pump(linuxdev::kJoystickEventSize, [&s](const unsigned char* r) { fold(s, r); }, &why);
  if (end == RecordStream::End::kGone) {
    s.stream.close();
    s.vanished = true;
    int held = 0;
    if (s.lines.pass(&held))
      deviceMessage("Joystick %u desconectado: %s: %s%s", id, s.path, linuxdev::errorText(why),
                    FlapLimiter::heldNote(held));
    return false;
  }
  if (s.stream.cutRecord() && !s.cutLogged)
    deviceMessage("Joystick %u: evento incompleto en %s; se espera el resto", id, s.path);
  s.cutLogged = s.stream.cutRecord();
  return true;
}

// A vanished joystick whose file is back: opened and read again, one line when it answers.
bool reopen(unsigned id, Slot& s) noexcept {
  struct stat st{};
  if (::stat(s.path, &st) != 0 || !s.stream.open(s.path)) return false;
  mapAxes(s);
  int why = 0;
  if (s.stream.pump(linuxdev::kJoystickEventSize, [&s](const unsigned char* r) { fold(s, r); }, &why) ==
      RecordStream::End::kGone) {
    s.stream.close();  // there but silent (a stream without a writer): tried again later
    return false;
  }
  s.vanished = false;
  int held = 0;
  if (s.lines.pass(&held))
    deviceMessage("Joystick %u conectado de nuevo: %s%s", id, s.path, FlapLimiter::heldNote(held));
  return true;
}

// Lines held back by the limiter: the state the joystick is in once they stop.
void tellHeldLines(unsigned id, Slot& s) noexcept {
  int held = 0;
  if (s.lines.due(&held))
    deviceMessage("Joystick %u: %s tras %d cambios de conexión en poco tiempo: %s", id,
                  s.vanished ? "desconectado" : "conectado", held, s.path);
}

}  // namespace

bool joystickAvailable(unsigned id) noexcept {
  if (id >= kJoystickIds) return false;
  LockGuard g(gMu);
  Slot& s = gSlots[id];
  s.stream.close();
  s.found = s.vanished = s.cutLogged = false;
  s.fold = linuxdev::JoystickFold{};
  if (!linuxdev::devicePath(s.path, sizeof s.path, "/dev/input/js%u", id)) return false;
  if (!s.stream.open(s.path)) {
    deviceMessage("Joystick %u ausente: %s: %s", id, s.path, linuxdev::errorText(errno));
    return false;
  }
  char name[128] = "";
  uint8_t axes = 0, buttons = 0;
  const bool named = ::ioctl(s.stream.fd(), JSIOCGNAME(sizeof name - 1), name) >= 0;
  const bool counted =
      ::ioctl(s.stream.fd(), JSIOCGAXES, &axes) >= 0 && ::ioctl(s.stream.fd(), JSIOCGBUTTONS, &buttons) >= 0;
  mapAxes(s);
  s.found = true;
  if (counted)
    deviceMessage("Joystick %u encontrado: %s, \"%s\", %d ejes, %d botones", id, s.path, named ? name : "", axes,
                  buttons);
  else
    deviceMessage("Joystick %u encontrado: %s (no responde como joystick del kernel: nombre, ejes y botones "
                  "desconocidos)", id, s.path);
  return true;
}

bool joystickRead(unsigned id, JoystickState* out) noexcept {
  if (id >= kJoystickIds || !out) return false;
  LockGuard g(gMu);
  Slot& s = gSlots[id];
  if (!s.found) return false;
  const bool ok = s.vanished ? reopen(id, s) : pump(id, s);
  tellHeldLines(id, s);
  if (!ok) return false;
  *out = s.fold.state;
  return true;
}

namespace {

// "0x046d" or "046d" from a sysfs id file.
uint16_t hexFile(const char* path) noexcept {
  char text[32];
  if (!linuxdev::readSmallFile(path, text, sizeof text)) return 0;
  return static_cast<uint16_t>(std::strtoul(text, nullptr, 16));
}

void sysfsText(unsigned id, const char* file, char* out, std::size_t cap) noexcept {
  char path[512];
  out[0] = '\0';
  if (!linuxdev::devicePath(path, sizeof path, "/sys/class/input/js%u/device/%s", id, file)) return;
  if (!linuxdev::readSmallFile(path, out, cap)) out[0] = '\0';
  out[std::strcspn(out, "\n")] = '\0';
}

}  // namespace

int joystickList(JoystickIdentity* out, int cap) noexcept {
  char folder[512];
  if (!out || cap <= 0 || !linuxdev::devicePath(folder, sizeof folder, "/dev/input")) return 0;
  unsigned numbers[kJoystickIds];
  const int n = linuxdev::numberedEntries(folder, "js", numbers, static_cast<int>(kJoystickIds));
  int count = 0;
  for (int i = 0; i < n && count < cap; ++i) {
    if (numbers[i] >= kJoystickIds) continue;
    JoystickIdentity& d = out[count++];
    d = JoystickIdentity{};
    d.id = numbers[i];
    sysfsText(d.id, "name", d.name, sizeof d.name);
    sysfsText(d.id, "uniq", d.serial, sizeof d.serial);
    sysfsText(d.id, "phys", d.path, sizeof d.path);
    char path[512];
    if (linuxdev::devicePath(path, sizeof path, "/sys/class/input/js%u/device/id/vendor", d.id))
      d.vendor = hexFile(path);
    if (linuxdev::devicePath(path, sizeof path, "/sys/class/input/js%u/device/id/product", d.id))
      d.product = hexFile(path);
  }
  return count;
}

unsigned inputDevicesChanged() noexcept { return linuxdev::inputGeneration(); }

}  // namespace zrn::platform
