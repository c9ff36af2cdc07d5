// The pedal device of the platform layer, shared by the backends: the devices listed, the
// rumble motors with their reports, and the thread that writes the reports. A backend
// supplies only the discovery of wheel bases and the port that writes to one.
//
// Reports: 8-byte HID output reports to the wheel base, which passes them to the pedals.
//   byte 0   the report id of the wheel base's 8-byte output report
//   1..3     0xF8 0x09 0x01
//   4        0x03 enable report, 0x04 rumble report
//   5        rumble: motor 1's intensity 0..255 (0 with fewer than two motors); enable: 0
//   6        rumble: motor 0's intensity 0..255; enable: 0
//   7        rumble: 1 vibration on; enable: 1 enable, 0 disable
// The enable report goes out when the rumble motors are opened, the disable report when
// they are destroyed at process exit; a rumble report on each submit that follows a change.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zrn::platform::pedals {

inline constexpr std::size_t kReportSize = 8;
inline constexpr uint16_t kWheelBaseVendorId = 0x0EB7;  // USB vendor id of the wheel bases
inline constexpr int kMotors = 2;

struct Report {
  uint8_t bytes[kReportSize];
};
Report enableReport(uint8_t reportId, bool enable) noexcept;
Report rumbleReport(uint8_t reportId, int motorCount, uint8_t motor0, uint8_t motor1) noexcept;
// Percent limited to 0..100, times 255 / 100, truncated.
uint8_t intensityByte(int percent) noexcept;

// An open wheel base. write may block: only the writer thread calls it (and the exit path
// once that thread has ended).
class ReportPort {
 public:
  virtual ~ReportPort() = default;
  // False with the reason in why.
  virtual bool write(const Report& report, char* why, std::size_t cap) noexcept = 0;
};

struct WheelBase {
  char path[512];    // what the backend opens, and names in its log lines
  uint8_t reportId;  // id of its 8-byte output report (0: the device numbers no reports)
};

// The id of the report descriptor's first output report that carries 7 bytes after its
// id (the 8-byte report above); false when it has none. Report id 0: the device numbers
// no reports (byte 0 is then 0, as the HID interfaces expect).
bool findRumbleReport(const uint8_t* descriptor, std::size_t size, uint8_t* reportId) noexcept;

// ---- supplied by each backend ----
// The n-th wheel base found (from 0), in a stable order; false after the last.
bool findWheelBase(unsigned n, WheelBase* out) noexcept;
// Opens the wheel base for writing; nullptr with the reason in why.
ReportPort* openPort(const WheelBase& base, char* why, std::size_t cap) noexcept;

}  // namespace zrn::platform::pedals
