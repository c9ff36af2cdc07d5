// Keyboard keys on Linux: the kernel's input event interface. The keyboards are the
// devices among /dev/input/event* whose key capabilities (sysfs:
// /sys/class/input/eventN/device/capabilities/key) include Enter, Space, A or keypad
// Enter. They are found and opened at the first key query of the process and read without
// blocking at every query; a key is held from its press event (value 1, repeats 2) to its
// release event (value 0). A keyboard that vanishes releases its keys. Keyboards plugged in
// later, or plugged back, are found through a watch on /dev/input (device_files.h); one
// whose stream ended or failed while its file stayed (a hub reset, a driver rebind) is
// opened again, tried at most every 50 ms, its lines limited as a flapping joystick's.
//
// Windows virtual-key code -> kernel key code (positions of a US layout: the key that
// carries that letter there):
//   0x08 Back 14, 0x09 Tab 15, 0x0D Return 28 and keypad Enter 96, 0x10 Shift 42 and 54,
//   0x11 Control 29 and 97, 0x12 Alt 56 and 100, 0x13 Pause 119, 0x14 Caps Lock 58,
//   0x1B Escape 1, 0x20 Space 57, 0x21 Page Up 104, 0x22 Page Down 109, 0x23 End 107,
//   0x24 Home 102, 0x25 Left 105, 0x26 Up 103, 0x27 Right 106, 0x28 Down 108,
//   0x2C Print Screen 99, 0x2D Insert 110, 0x2E Delete 111,
//   0x30..0x39 digits 0..9: 11, 2, 3, 4, 5, 6, 7, 8, 9, 10,
//   0x41..0x5A letters A..Z: 30 48 46 32 18 33 34 35 23 36 37 38 50 49 24 25 16 19 31 20 22
//     47 17 45 21 44,
//   0x5B left Windows 125, 0x5C right Windows 126, 0x5D Menu 127,
//   0x60..0x69 keypad 0..9: 82 79 80 81 75 76 77 71 72 73, 0x6A keypad * 55, 0x6B keypad +
//   78, 0x6D keypad - 74, 0x6E keypad . 83, 0x6F keypad / 98,
//   0x70..0x7B F1..F12: 59..68, 87, 88; 0x7C..0x87 F13..F24: 183..194,
//   0x90 Num Lock 69, 0x91 Scroll Lock 70, 0xA0 left Shift 42, 0xA1 right Shift 54,
//   0xA2 left Control 29, 0xA3 right Control 97, 0xA4 left Alt 56, 0xA5 right Alt 100,
//   0xAD mute 113, 0xAE volume down 114, 0xAF volume up 115,
//   0xBA ;: 39, 0xBB =+ 13, 0xBC , 51, 0xBD - 12, 0xBE . 52, 0xBF /? 53, 0xC0 `~ 41,
//   0xDB [ 26, 0xDC \ 43, 0xDD ] 27, 0xDE ' 40, 0xE2 the key beside left Shift 86.
// Other codes (mouse buttons among them) read as released.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/input.h>
#include <sys/ioctl.h>

#include "platform/common/messages.h"
#include "platform/linux/device_files.h"
#include "platform/linux/input_events.h"
#include "platform/platform.h"

namespace zrn::platform {
namespace {

using linuxdev::RecordStream;

static_assert(sizeof(void*) != 8 || sizeof(input_event) == 24, "the kernel's input event is 24 bytes on 64-bit");

struct VkCodes {
  uint8_t vk;
  uint16_t code, alt;  // alt 0: none
};

constexpr VkCodes kVkTable[] = {
    {0x08, 14, 0},   {0x09, 15, 0},   {0x0D, 28, 96},  {0x10, 42, 54},  {0x11, 29, 97},  {0x12, 56, 100},
    {0x13, 119, 0},  {0x14, 58, 0},   {0x1B, 1, 0},    {0x20, 57, 0},   {0x21, 104, 0},  {0x22, 109, 0},
    {0x23, 107, 0},  {0x24, 102, 0},  {0x25, 105, 0},  {0x26, 103, 0},  {0x27, 106, 0},  {0x28, 108, 0},
    {0x2C, 99, 0},   {0x2D, 110, 0},  {0x2E, 111, 0},  {0x30, 11, 0},   {0x31, 2, 0},    {0x32, 3, 0},
    {0x33, 4, 0},    {0x34, 5, 0},    {0x35, 6, 0},    {0x36, 7, 0},    {0x37, 8, 0},    {0x38, 9, 0},
    {0x39, 10, 0},   {0x41, 30, 0},   {0x42, 48, 0},   {0x43, 46, 0},   {0x44, 32, 0},   {0x45, 18, 0},
    {0x46, 33, 0},   {0x47, 34, 0},   {0x48, 35, 0},   {0x49, 23, 0},   {0x4A, 36, 0},   {0x4B, 37, 0},
    {0x4C, 38, 0},   {0x4D, 50, 0},   {0x4E, 49, 0},   {0x4F, 24, 0},   {0x50, 25, 0},   {0x51, 16, 0},
    {0x52, 19, 0},   {0x53, 31, 0},   {0x54, 20, 0},   {0x55, 22, 0},   {0x56, 47, 0},   {0x57, 17, 0},
    {0x58, 45, 0},   {0x59, 21, 0},   {0x5A, 44, 0},   {0x5B, 125, 0},  {0x5C, 126, 0},  {0x5D, 127, 0},
    {0x60, 82, 0},   {0x61, 79, 0},   {0x62, 80, 0},   {0x63, 81, 0},   {0x64, 75, 0},   {0x65, 76, 0},
    {0x66, 77, 0},   {0x67, 71, 0},   {0x68, 72, 0},   {0x69, 73, 0},   {0x6A, 55, 0},   {0x6B, 78, 0},
    {0x6D, 74, 0},   {0x6E, 83, 0},   {0x6F, 98, 0},   {0x70, 59, 0},   {0x71, 60, 0},   {0x72, 61, 0},
    {0x73, 62, 0},   {0x74, 63, 0},   {0x75, 64, 0},   {0x76, 65, 0},   {0x77, 66, 0},   {0x78, 67, 0},
    {0x79, 68, 0},   {0x7A, 87, 0},   {0x7B, 88, 0},   {0x7C, 183, 0},  {0x7D, 184, 0},  {0x7E, 185, 0},
    {0x7F, 186, 0},  {0x80, 187, 0},  {0x81, 188, 0},  {0x82, 189, 0},  {0x83, 190, 0},  {0x84, 191, 0},
    {0x85, 192, 0},  {0x86, 193, 0},  {0x87, 194, 0},  {0x90, 69, 0},   {0x91, 70, 0},   {0xA0, 42, 0},
    {0xA1, 54, 0},   {0xA2, 29, 0},   {0xA3, 97, 0},   {0xA4, 56, 0},   {0xA5, 100, 0},  {0xAD, 113, 0},
    {0xAE, 114, 0},  {0xAF, 115, 0},  {0xBA, 39, 0},   {0xBB, 13, 0},   {0xBC, 51, 0},   {0xBD, 12, 0},
    {0xBE, 52, 0},   {0xBF, 53, 0},   {0xC0, 41, 0},   {0xDB, 26, 0},   {0xDC, 43, 0},   {0xDD, 27, 0},
    {0xDE, 40, 0},   {0xE2, 86, 0},
};

using linuxdev::keyBit;
using linuxdev::kKeyCodes;
using linuxdev::kKeyWords;
constexpr int kMaxKeyboards = 16;
constexpr double kReopenEveryMs = 50;

struct Keyboard {
  char path[512] = "";
  uint64_t identity = 0;  // of the file when it was opened
  RecordStream stream;
  uint64_t held[kKeyWords] = {};
  bool cutLogged = false;
  bool ended = false;   // its stream ended or failed: opened again while its file stays
  double triedMs = -1e18;
  FlapLimiter lines;    // the lost and back lines of a keyboard that comes and goes

  bool used() const noexcept { return path[0] != '\0'; }
  void reset() noexcept {
    stream.close();
    path[0] = '\0';
    identity = 0;
    for (uint64_t& w : held) w = 0;
    cutLogged = false;
    ended = false;
    triedMs = -1e18;
    lines = FlapLimiter{};
  }
};

bool isKeyboard(unsigned n) noexcept {
  char path[512], text[1024];
  if (!linuxdev::devicePath(path, sizeof path, "/sys/class/input/event%u/device/capabilities/key", n)) return false;
  if (!linuxdev::readSmallFile(path, text, sizeof text)) return false;
  return linuxdev::hasKeyboardKeys(text);
}

class Keyboards {
 public:
  bool down(int vk) noexcept {
    LockGuard g(mu_);
    pumpAll();
    reopenEnded();
    // After the pump: a keyboard unplugged and plugged back has ended its old stream.
    const unsigned seen = linuxdev::inputGeneration();
    if (!scanned_ || seen != generation_) {
      refresh(seen);
      pumpAll();  // what the new ones hold already
    }
    for (const VkCodes& k : kVkTable) {
      if (k.vk != vk) continue;
      for (const Keyboard& b : kb_)
        if (b.used() && (keyBit(b.held, k.code) || (k.alt != 0 && keyBit(b.held, k.alt)))) return true;
      return false;
    }
    return false;
  }

 private:
  // Keeps the keyboards still there (same file, stream open) and opens those that came.
  void refresh(unsigned seen) noexcept {
    const bool newRoot = root_ != linuxdev::rootGeneration();
    root_ = linuxdev::rootGeneration();
    generation_ = seen;
    scanned_ = true;
    for (Keyboard& k : kb_)
      if (k.used() && (newRoot || (!k.stream.isOpen() && !k.ended) || linuxdev::fileIdentity(k.path) != k.identity))
        k.reset();
    char folder[512];
    if (!linuxdev::devicePath(folder, sizeof folder, "/dev/input")) return;
    unsigned numbers[256];
    const int n = linuxdev::numberedEntries(folder, "event", numbers, 256);
    for (int i = 0; i < n; ++i) {
      char path[512];
      if (!linuxdev::devicePath(path, sizeof path, "/dev/input/event%u", numbers[i])) continue;
      Keyboard* k = freeSlot();
      if (!k) return;
      if (isOpen(path) || !isKeyboard(numbers[i])) continue;
      if (!k->stream.open(path)) {
        // Not readable yet (udev has not set its permissions): the change that follows
        // brings it back here.
        deviceMessage("Teclado ausente: %s: %s", path, linuxdev::errorText(errno));
        continue;
      }
      std::snprintf(k->path, sizeof k->path, "%s", path);
      k->identity = linuxdev::fileIdentity(path);
      char namePath[512], name[128] = "";
      if (linuxdev::devicePath(namePath, sizeof namePath, "/sys/class/input/event%u/device/name", numbers[i]))
        linuxdev::readSmallFile(namePath, name, sizeof name);
      name[std::strcspn(name, "\n")] = '\0';
      deviceMessage("Teclado encontrado: %s, \"%s\"", path, name);
      readHeld(*k);  // keys already held
    }
  }

  // Keyboards whose stream ended while their file stayed: opened again once it answers.
  void reopenEnded() noexcept {
    const double now = deviceClockMs();
    for (Keyboard& k : kb_) {
      if (!k.used()) continue;
      int held = 0;
      if (k.ended && now - k.triedMs >= kReopenEveryMs) {
        k.triedMs = now;
        if (linuxdev::fileIdentity(k.path) == k.identity && k.stream.open(k.path)) {
          int why = 0;
          if (k.stream.pump(sizeof(input_event), [&k](const unsigned char* rec) { linuxdev::foldKeyEvent(k.held, rec); },
                            &why) == RecordStream::End::kGone) {
            k.stream.close();  // there but silent (a stream without a writer): tried again later
            for (uint64_t& w : k.held) w = 0;
          } else {
            k.ended = false;
            readHeld(k);
            if (k.lines.pass(&held)) deviceMessage("Teclado conectado de nuevo: %s%s", k.path, FlapLimiter::heldNote(held));
          }
        }
      }
      if (k.lines.due(&held))
        deviceMessage("Teclado %s tras %d cambios de conexión en poco tiempo: %s", k.ended ? "desconectado" : "conectado",
                      held, k.path);
    }
  }

  void pumpAll() noexcept {
    for (Keyboard& k : kb_)
      if (k.used()) pump(k);
  }

  Keyboard* freeSlot() noexcept {
    for (Keyboard& k : kb_)
      if (!k.used()) return &k;
    return nullptr;
  }
  bool isOpen(const char* path) const noexcept {
    for (const Keyboard& k : kb_)
      if (k.used() && std::strcmp(k.path, path) == 0) return true;
    return false;
  }

  static void readHeld(Keyboard& k) noexcept {
    unsigned char now[kKeyCodes / 8 + 1] = {};
    if (::ioctl(k.stream.fd(), EVIOCGKEY(sizeof now), now) < 0) return;  // not an event device: events only
    for (int c = 0; c < kKeyCodes; ++c) linuxdev::setKeyBit(k.held, c, (now[c / 8] >> (c % 8)) & 1);
  }

  void pump(Keyboard& k) noexcept {
    if (!k.stream.isOpen()) return;
    int why = 0;
    bool dropped = false;
    const auto end = k.stream.pump(sizeof(input_event), [&k, &dropped](const unsigned char* rec) {
      if (linuxdev::foldKeyEvent(k.held, rec)) dropped = true;
    }, &why);
    if (dropped) readHeld(k);  // the kernel lost events: ask for the keys held now
    if (end == RecordStream::End::kGone) {
      k.stream.close();
      for (uint64_t& w : k.held) w = 0;
      k.ended = true;
      int held = 0;
      if (k.lines.pass(&held))
        deviceMessage("Teclado desconectado: %s: %s%s", k.path, linuxdev::errorText(why), FlapLimiter::heldNote(held));
      return;
    }
    if (k.stream.cutRecord() && !k.cutLogged)
      deviceMessage("Teclado: evento incompleto en %s; se espera el resto", k.path);
    k.cutLogged = k.stream.cutRecord();
  }

  Mutex mu_;
  Keyboard kb_[kMaxKeyboards];  // guarded by mu_
  bool scanned_ = false;
  unsigned generation_ = 0;
  unsigned root_ = 0;
};

Keyboards gKeyboards;

}  // namespace

bool keyDown(int virtualKey) noexcept { return gKeyboards.down(virtualKey); }

}  // namespace zrn::platform
