// Stand-in device files for the Linux device backends: a folder that plays "/" (the
// platform's device root) with joystick, keyboard and hidraw files in the kernel's byte
// layouts, and the backend's log lines captured.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/testdir.h"

namespace zrn::test {

// struct js_event: u32 time, s16 value, u8 type (1 button, 2 axis, | 0x80 init), u8 number.
std::string jsEvent(int16_t value, uint8_t type, uint8_t number);
std::string jsButton(uint8_t number, bool pressed);
std::string jsAxis(uint8_t number, int16_t value);
// struct input_event on 64-bit: 16 bytes of time, u16 type, u16 code, s32 value.
std::string inputEvent(uint16_t type, uint16_t code, int32_t value);
std::string keyEvent(uint16_t code, int32_t value);  // type 1 (EV_KEY)

// Installs itself as the device root and (unless told to leave them to the library's log)
// catches the backend's lines; undoes both at the end.
class StandInDevices {
 public:
  explicit StandInDevices(bool catchLines = true);
  ~StandInDevices();
  StandInDevices(const StandInDevices&) = delete;
  StandInDevices& operator=(const StandInDevices&) = delete;

  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& absolute) const { return dir_.path() + absolute; }

  // /dev/input/jsN as a regular file with these bytes (appended to by append()).
  std::string joystickFile(unsigned id, const std::string& bytes);
  // /dev/input/jsN as a FIFO; the returned descriptor is its writer (read-write, so that
  // neither side waits). Closing it ends the stream: the joystick vanishes.
  int joystickFifo(unsigned id);
  // /sys/class/input/jsN/device: who joystick N is (name, USB ids, serial, port path).
  void joystickIdentity(unsigned n, const std::string& name, uint16_t vendor, uint16_t product,
                        const std::string& serial, const std::string& phys);
  // Removes a device file (the device is unplugged; a watch on /dev/input sees it go).
  void remove(const std::string& absolute);
  // /dev/input/eventN with sysfs capabilities: a keyboard (Enter, Space, letters) or not.
  std::string eventFile(unsigned n, bool keyboard, const std::string& bytes, const char* name = "Stand-in keyboard");
  int eventFifo(unsigned n, bool keyboard);
  // /sys/class/hidraw/hidrawN with this vendor id and report descriptor; /dev/hidrawN a
  // regular file that records what is written.
  std::string hidraw(unsigned n, uint16_t vendor, const std::vector<uint8_t>& descriptor);
  // The same, /dev/hidrawN a FIFO; the returned descriptor is its reader.
  int hidrawFifo(unsigned n, uint16_t vendor, const std::vector<uint8_t>& descriptor);

  // A writer again on a FIFO made above whose writer was closed: the file stayed, and its
  // stream resumes (a hub reset, a driver rebind).
  int resumeFifo(const std::string& absolute);
  // Closes a descriptor handed out above (a writer: its stream ends).
  void close(int fd);
  static bool append(const std::string& file, const std::string& bytes);
  static bool write(int fd, const std::string& bytes);

  // The backend's lines so far that contain text.
  int linesWith(const std::string& text) const;
  std::vector<std::string> lines() const;

 private:
  void sysfs(const std::string& relative, const std::string& content);
  void hidrawSysfs(unsigned n, uint16_t vendor, const std::vector<uint8_t>& descriptor);
  TempDir dir_;
  std::vector<int> fds_;
  bool catching_;
  void (*previousSink_)(const char*) = nullptr;
};

// A report descriptor with one output report of 7 bytes after the report id.
std::vector<uint8_t> rumbleDescriptor(uint8_t reportId);
// The 8-byte reports recorded in a file, as hexadecimal text, one per element.
std::vector<std::string> reportsIn(const std::string& bytes);

}  // namespace zrn::test
