// Joysticks and keys on Windows: the multimedia joystick functions (winmm) and the
// keyboard key state (user32).
//
// Mapping: joyGetDevCapsA answers for a joystick id that is connected (its name and
// numbers of axes and buttons go to the log); joyGetPosEx with JOY_RETURNALL fills the
// extended state record, whose X, Y, Z, R, U, V positions, button bits, button number and
// point-of-view hat are the joystick state as they stand. A key is held while the high bit
// of GetKeyState for its virtual-key code is set. A joystick whose reads start failing (it
// was unplugged) is logged once, and once more when it answers again; a connector that
// chatters logs at most once a second.
//
// Devices that come and go: a thread of this backend (the USB thread, started by the first
// inputDevicesChanged) enumerates the joysticks once a second, so that neither the cycle
// nor the host ever waits for the enumeration. Who a joystick is: winmm's manufacturer and
// product ids are the USB ids; the serial number and the device instance path come from
// the HID interface SetupAPI lists with those ids (devices with the same ids are paired in
// the order SetupAPI lists them).
#include <windows.h>
#include <mmsystem.h>
#include <setupapi.h>
extern "C" {  // these two headers declare C functions without saying so
#include <hidsdi.h>
}

#include <cstdio>
#include <cstring>

#include "platform/common/messages.h"
#include "platform/platform.h"

// winmm exports it, the compiler's headers leave it out: winmm reads its joystick list
// again on the next query.
extern "C" MMRESULT WINAPI joyConfigChanged(DWORD flags);

namespace zrn::platform {

void setDeviceRoot(const char*) noexcept {}

namespace {
bool gFound[kJoystickIds] = {};    // by the last capability query (start)
bool gFailing[kJoystickIds] = {};  // the communication thread's reads only
FlapLimiter gLines[kJoystickIds];  // idem

constexpr uint32_t kEnumerationPeriodMs = 1000;
constexpr double kIdleAfterMs = 5000.0;  // no poll for that long: the library is closed

// Wide text of a HID string into plain bytes (the ids and serials are ASCII).
void narrow(const wchar_t* w, char* out, std::size_t cap) noexcept {
  std::size_t i = 0;
  for (; w[i] && i + 1 < cap; ++i) out[i] = w[i] < 128 ? static_cast<char>(w[i]) : '?';
  out[i] = '\0';
}

struct HidEntry {
  uint16_t vendor = 0, product = 0;
  char serial[64] = "";
  char path[128] = "";
  bool used = false;
};

// The HID interfaces present now with their USB ids, serial numbers and instance paths.
int listHid(HidEntry* out, int cap) noexcept {
  GUID hid;
  HidD_GetHidGuid(&hid);
  HDEVINFO set = SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  for (DWORD i = 0; n < cap && SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &iface); ++i) {
    alignas(8) char buf[sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + 512];
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buf);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    if (!SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, sizeof buf, nullptr, &info)) continue;
    HANDLE h =
        CreateFileA(detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    HidEntry& e = out[n];
    e = HidEntry{};
    HIDD_ATTRIBUTES attrs{};
    attrs.Size = sizeof attrs;
    if (HidD_GetAttributes(h, &attrs)) {
      e.vendor = attrs.VendorID;
      e.product = attrs.ProductID;
      wchar_t serial[64] = {};
      if (HidD_GetSerialNumberString(h, serial, sizeof serial)) narrow(serial, e.serial, sizeof e.serial);
      if (!SetupDiGetDeviceInstanceIdA(set, &info, e.path, sizeof e.path, nullptr)) e.path[0] = '\0';
      ++n;
    }
    CloseHandle(h);
  }
  SetupDiDestroyDeviceInfoList(set);
  return n;
}

int enumerate(JoystickIdentity* out, int cap) noexcept {
  HidEntry hid[32];
  const int nHid = listHid(hid, 32);
  int n = 0;
  for (unsigned id = 0; id < kJoystickIds && n < cap; ++id) {
    JOYCAPSA caps{};
    if (joyGetDevCapsA(id, &caps, sizeof caps) != JOYERR_NOERROR) continue;
    JoystickIdentity& d = out[n++];
    d = JoystickIdentity{};
    d.id = id;
    caps.szPname[sizeof caps.szPname - 1] = '\0';
    std::snprintf(d.name, sizeof d.name, "%s", caps.szPname);
    d.vendor = caps.wMid;
    d.product = caps.wPid;
    for (int k = 0; k < nHid; ++k) {
      HidEntry& e = hid[k];
      if (e.used || e.vendor != d.vendor || e.product != d.product) continue;
      e.used = true;
      std::snprintf(d.serial, sizeof d.serial, "%s", e.serial);
      std::snprintf(d.path, sizeof d.path, "%s", e.path);
      break;
    }
  }
  return n;
}

bool sameDevices(const JoystickIdentity* a, int na, const JoystickIdentity* b, int nb) noexcept {
  if (na != nb) return false;
  for (int i = 0; i < na; ++i)
    if (a[i].id != b[i].id || a[i].vendor != b[i].vendor || a[i].product != b[i].product ||
        std::strcmp(a[i].serial, b[i].serial) != 0 || std::strcmp(a[i].path, b[i].path) != 0)
      return false;
  return true;
}

// The USB thread and what it found last.
class Enumerator {
 public:
  unsigned generation() noexcept {
    LockGuard g(mu_);
    lastAskMs_ = processClockMs();
    if (!started_) {
      started_ = true;
      n_ = enumerate(list_, static_cast<int>(kJoystickIds));  // the first list, before anyone asks for it
      int code = 0;
      running_ = threadCreate(&thread_, &Enumerator::body, this, &code);
    }
    return generation_;
  }
  int list(JoystickIdentity* out, int cap) noexcept {
    LockGuard g(mu_);
    if (!started_) n_ = enumerate(list_, static_cast<int>(kJoystickIds));  // no thread asked for yet
    int n = 0;
    for (; n < n_ && n < cap; ++n) out[n] = list_[n];
    return n;
  }
  ~Enumerator() {
    {
      LockGuard g(mu_);
      stop_ = true;
      cv_.notifyAll();
    }
    if (running_) threadJoinFor(&thread_, 2000);
  }

 private:
  static void body(void* self) { static_cast<Enumerator*>(self)->run(); }
  void run() noexcept {
    JoystickIdentity found[kJoystickIds];
    mu_.lock();
    while (!stop_) {
      cv_.wait(mu_, kEnumerationPeriodMs);
      if (stop_) break;
      if (processClockMs() - lastAskMs_ > kIdleAfterMs) continue;  // closed: nobody polls
      mu_.unlock();
      joyConfigChanged(0);  // winmm lists joysticks plugged in since it last looked
      const int n = enumerate(found, static_cast<int>(kJoystickIds));
      mu_.lock();
      if (sameDevices(found, n, list_, n_)) continue;
      for (int i = 0; i < n; ++i) list_[i] = found[i];
      n_ = n;
      ++generation_;
    }
    mu_.unlock();
  }

  Mutex mu_;
  CondVar cv_;
  Thread thread_;
  bool started_ = false, running_ = false, stop_ = false;
  JoystickIdentity list_[kJoystickIds];
  int n_ = 0;
  unsigned generation_ = 0;
  double lastAskMs_ = 0.0;
};

Enumerator gEnumerator;


}  // namespace

bool joystickAvailable(unsigned id) noexcept {
  if (id >= kJoystickIds) return false;
  gFailing[id] = gFound[id] = false;
  JOYCAPSA caps{};
  const MMRESULT rc = joyGetDevCapsA(id, &caps, sizeof caps);
  if (rc != JOYERR_NOERROR) {
    deviceMessage("Joystick %u ausente: joyGetDevCapsA %u", id, static_cast<unsigned>(rc));
    return false;
  }
  gFound[id] = true;
  caps.szPname[sizeof caps.szPname - 1] = '\0';
  deviceMessage("Joystick %u encontrado: \"%s\", %u ejes, %u botones", id, caps.szPname,
                static_cast<unsigned>(caps.wNumAxes), static_cast<unsigned>(caps.wNumButtons));
  return true;
}

bool joystickRead(unsigned id, JoystickState* out) noexcept {
  if (id >= kJoystickIds || !out) return false;
  JOYINFOEX info{};
  info.dwSize = sizeof info;
  info.dwFlags = JOY_RETURNALL;
  const MMRESULT rc = joyGetPosEx(id, &info);
  int held = 0;
  if (rc != JOYERR_NOERROR) {
    if (gFound[id] && !gFailing[id] && gLines[id].pass(&held))
      deviceMessage("Joystick %u desconectado: joyGetPosEx %u%s", id, static_cast<unsigned>(rc),
                    FlapLimiter::heldNote(held));
    gFailing[id] = true;
  } else {
    if (gFailing[id] && gLines[id].pass(&held))
      deviceMessage("Joystick %u conectado de nuevo%s", id, FlapLimiter::heldNote(held));
    gFailing[id] = false;
  }
  if (gLines[id].due(&held))
    deviceMessage("Joystick %u: %s tras %d cambios de conexión en poco tiempo", id,
                  gFailing[id] ? "desconectado" : "conectado", held);
  if (rc != JOYERR_NOERROR) return false;
  out->x = info.dwXpos;
  out->y = info.dwYpos;
  out->z = info.dwZpos;
  out->r = info.dwRpos;
  out->u = info.dwUpos;
  out->v = info.dwVpos;
  out->buttons = info.dwButtons;
  out->buttonNumber = info.dwButtonNumber;
  out->pov = info.dwPOV;
  return true;
}

bool keyDown(int virtualKey) noexcept { return (GetKeyState(virtualKey) & 0x8000) != 0; }

int joystickList(JoystickIdentity* out, int cap) noexcept { return out && cap > 0 ? gEnumerator.list(out, cap) : 0; }

unsigned inputDevicesChanged() noexcept { return gEnumerator.generation(); }

}  // namespace zrn::platform
