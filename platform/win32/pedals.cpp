// The pedal device on Windows: the HID interfaces listed by SetupAPI whose attributes name
// the wheel bases' USB vendor id and whose capabilities have the 8-byte output report of
// the rumble motors (its id from the output value or button capabilities), in the order
// SetupAPI lists them. Reports are written with WriteFile by the writer thread of the
// shared pedal code.
#include <windows.h>
#include <setupapi.h>
extern "C" {  // these two headers declare C functions without saying so
#include <hidsdi.h>
#include <hidpi.h>
}

#include <cstdio>
#include <new>

#include "platform/common/pedals.h"

namespace zrn::platform::pedals {
namespace {

class HidPort final : public ReportPort {
 public:
  explicit HidPort(HANDLE h) noexcept : h_(h) {}
  ~HidPort() override { CloseHandle(h_); }
  bool write(const Report& r, char* why, std::size_t cap) noexcept override {
    DWORD written = 0;
    if (WriteFile(h_, r.bytes, sizeof r.bytes, &written, nullptr) && written == sizeof r.bytes) return true;
    std::snprintf(why, cap, "WriteFile %lu", static_cast<unsigned long>(GetLastError()));
    return false;
  }

 private:
  HANDLE h_;
};

// The id of the device's 8-byte output report; false when it has none.
bool rumbleReportOf(HANDLE h, uint8_t* reportId) noexcept {
  PHIDP_PREPARSED_DATA data = nullptr;
  if (!HidD_GetPreparsedData(h, &data)) return false;
  bool found = false;
  HIDP_CAPS caps{};
  if (HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS && caps.OutputReportByteLength == kReportSize) {
    *reportId = 0;
    HIDP_VALUE_CAPS values[16];
    USHORT nValues = 16;
    HIDP_BUTTON_CAPS buttons[16];
    USHORT nButtons = 16;
    if (caps.NumberOutputValueCaps > 0 && HidP_GetValueCaps(HidP_Output, values, &nValues, data) == HIDP_STATUS_SUCCESS &&
        nValues > 0)
      *reportId = values[0].ReportID;
    else if (caps.NumberOutputButtonCaps > 0 &&
             HidP_GetButtonCaps(HidP_Output, buttons, &nButtons, data) == HIDP_STATUS_SUCCESS && nButtons > 0)
      *reportId = buttons[0].ReportID;
    found = true;
  }
  HidD_FreePreparsedData(data);
  return found;
}

bool isWheelBase(const char* path, uint8_t* reportId) noexcept {
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  HIDD_ATTRIBUTES attrs{};
  attrs.Size = sizeof attrs;
  const bool ok = HidD_GetAttributes(h, &attrs) && attrs.VendorID == kWheelBaseVendorId && rumbleReportOf(h, reportId);
  CloseHandle(h);
  return ok;
}

}  // namespace

bool findWheelBase(unsigned n, WheelBase* out) noexcept {
  GUID hid;
  HidD_GetHidGuid(&hid);
  HDEVINFO set = SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  unsigned seen = 0;
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  for (DWORD i = 0; !found && SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &iface); ++i) {
    alignas(8) char buf[sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + sizeof out->path];
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buf);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, sizeof buf, nullptr, nullptr)) continue;
    uint8_t id = 0;
    if (!isWheelBase(detail->DevicePath, &id) || seen++ != n) continue;
    std::snprintf(out->path, sizeof out->path, "%s", detail->DevicePath);
    out->reportId = id;
    found = true;
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

ReportPort* openPort(const WheelBase& base, char* why, std::size_t cap) noexcept {
  HANDLE h = CreateFileA(base.path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::snprintf(why, cap, "CreateFile %lu", static_cast<unsigned long>(GetLastError()));
    return nullptr;
  }
  auto* port = new (std::nothrow) HidPort(h);
  if (!port) CloseHandle(h);
  return port;
}

}  // namespace zrn::platform::pedals
