// The records every subsystem shares: signals, modules, name tables. They live in the
// cabin state (core/state.h). No lock: fields written on one thread and read on another are
// Shared<> (relaxed atomics). The map's structure changes only while the communication
// thread is outside its cycle (configuration load, close).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/shared.h"
#include "core/traffic.h"

namespace zrn {

inline constexpr int kMaxModules = 14;
inline constexpr int kNameSlot = 50;        // name slots hold at most 49 characters
inline constexpr int kMaxNameLen = kNameSlot - 1;
inline constexpr int kChannelKinds = 10;
inline constexpr int kChannelsPerKind = 100;
inline constexpr int kListKinds = 5;
inline constexpr int kListChannels = 400;
inline constexpr int kTextLen = 200;
inline constexpr int kVersion = 20241015;

// Codes of SignalRecord::signalType.
enum SignalType : int16_t {
  kBO = 0,
  kBI = 1,
  kAI = 2,
  kPWM = 3,
  kRELAY = 4,
  kVirtual = 5,
  kFree = 6,
  kCHAR = 7,
  kInputSignalBin = 10,
  kOutputSignalBin = 11,
  kInputSignalFloat = 12,
  kOutputSignalFloat = 13,
  kOutputSignalChar = 14,
};

// Kinds of NameTables::channels (module types below 99).
enum ChannelKind : int { kKindBO = 0, kKindBI = 1, kKindAI = 2, kKindPWM = 3, kKindRELAY = 4, kKindCHAR = 7 };
// Kinds of NameTables::lists (VIRTUAL modules, type 99 and above).
enum ListKind : int { kListOutBin = 0, kListInBin = 1, kListInFloat = 2, kListOutFloat = 3, kListOutChar = 4 };

struct SignalRecord {
  char name[kNameSlot] = {};  // the map key, never changed after creation
  Shared<int16_t> module;
  Shared<int16_t> signalType;
  Shared<int16_t> channel;
  Shared<float> minValue;
  Shared<float> maxValue;
  Shared<int32_t> behaviour;
  Shared<float> pwmScale;
  Shared<float> deadzone;
  Shared<float> center;
  Shared<int32_t> rawValue;
  Shared<float> value;
  Shared<float> lastValue;
  Shared<char> text[kTextLen];  // not terminated when exactly kTextLen characters long
  Shared<int32_t> inputType;
  Shared<int32_t> joystickId;
  Shared<int32_t> axisRange;
  Shared<int32_t> inputCode;
  Shared<bool> toggle;
  Shared<int32_t> toggleState;
  // What an output sends while the host watchdog holds the cabin safe (0 unless the
  // configuration lists a safe value): rawValue and, for float outputs, value.
  Shared<int32_t> safeRaw;
  Shared<float> safeValue;
};

// ASCII-only case folding, byte-wise comparison: "_" (95) sorts before every letter.
struct CaseInsensitiveLess {
  using is_transparent = void;
  static unsigned char fold(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
  bool operator()(std::string_view a, std::string_view b) const noexcept { return less(a, b); }
  static bool less(std::string_view a, std::string_view b) noexcept;  // eight bytes at a time
};

bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept;

// Ordered, case-insensitive map owning its records at stable addresses. Beside the ordered
// container sits a lookup table of the records by folded name: an open-addressing index of
// small slots (part of the hash and the entry's place) over entries of one cache line each,
// the folded name and its record, so that a lookup costs one hash, one slot and one entry,
// and touches the record only for what it reads there. Index and entries only ever point
// at records the container holds: every change of the container updates them before
// returning. So does the list of records an input device drives, which the cabin steps walk
// every cycle in place of the whole map.
class SignalMap {
 public:
  // A name folded to lower case, zero-padded, in words compared most significant byte
  // first: the order of CaseInsensitiveLess at the cost of a few word compares.
  struct Key {
    explicit Key(std::string_view name) noexcept;  // at most kMaxNameLen characters
    uint64_t words[7];
    uint8_t length;
  };
  struct KeyLess {
    bool operator()(const Key& a, const Key& b) const noexcept;
  };
  using Container = std::map<Key, SignalRecord, KeyLess>;

  // The record of that name, or nullptr. Never allocates.
  SignalRecord* find(std::string_view name) noexcept;
  SignalRecord* find(const char* name) noexcept;
  // Finds or adds a zero-filled record; nullptr for an empty name or one over 49 characters.
  SignalRecord* insert(std::string_view name);
  bool erase(std::string_view name);
  void clear();
  std::size_t size() const noexcept { return map_.size(); }
  bool empty() const noexcept { return map_.empty(); }
  Container::iterator begin() noexcept { return map_.begin(); }
  Container::iterator end() noexcept { return map_.end(); }

  // Adds a record of this map to the records a joystick or key drives (once; the loader
  // calls it as it maps a record). They are kept in the map's order.
  void markMapped(SignalRecord* r);
  const std::vector<SignalRecord*>& mapped() const noexcept { return mapped_; }

 private:
  static constexpr std::size_t kWords = 7;  // words of a folded name of kMaxNameLen characters
  struct alignas(64) Entry {
    uint64_t words[kWords];  // the name folded, in the machine's order, zero-padded
    SignalRecord* record;
  };
  struct Slot {
    uint32_t tag = 0;    // the hash's upper half with its lowest bit set; 0: free
    uint32_t entry = 0;  // index into entries_
  };
  SignalRecord* lookup(const char* name, std::size_t len) noexcept;
  void place(uint64_t hash, uint32_t entry) noexcept;
  void addEntry(SignalRecord* r) noexcept;  // entries_ has room for it
  void rebuildIndex(std::size_t size);

  Container map_;
  std::vector<Entry> entries_;  // one per record, in no order
  std::vector<Slot> index_;     // power-of-two size, at most half full
  std::vector<SignalRecord*> mapped_;  // in the map's order
};

// Hash of a name with ASCII letters folded to lower case; names equal ignoring case hash
// alike. Also the INI reader's hash of its section and key names.
uint64_t foldedNameHash(const char* name, std::size_t len) noexcept;

// A module's link, as getModuleStatus_ZRNTelvo answers it: linked by an answer, unlinked
// by a silence.
enum LinkState : int32_t { kUnlinked = 0, kLinked = 1 };
// Module type codes: below 0 FAKE (declared, never contacted), 99 and above VIRTUAL
// (records on a port of their own), the others physical modules on port 1234.
inline constexpr int32_t kFirstVirtualType = 99;
inline bool isFakeModule(int32_t type) noexcept { return type < 0; }
inline bool isVirtualModule(int32_t type) noexcept { return type >= kFirstVirtualType; }

struct ModuleRecord {
  char name[52] = {};
  int32_t type = 0;
  char address[20] = {};
  Shared<int32_t> linkState;
  Shared<double> lastContact;
  Shared<int32_t> pollCounter;
  Shared<int32_t> packetCount;
  ModuleTraffic traffic;  // for diagnostics tools; no export shows it
  int32_t port = 0;  // VIRTUAL modules (type 99 and above): IP_%d_PORT
};

// Which signal sits on which channel of each module, as the frame walks read them. Each
// kind of each module holds only the channels up to the last one the loader wrote (the
// largest cabin's names take some fifty kilobytes, not the two megabytes every channel of
// every module would), so a start makes resident only what its cabin declares.
class NameTables {
  using Slot = std::array<char, kNameSlot>;  // zero-filled: no name written

 public:
  // One kind of one module, for a walk over its channels: each channel as at() answers it.
  struct Column {
    const Slot* slots = nullptr;
    std::size_t size = 0;
    const char* operator[](int ch) const noexcept {
      // A negative channel converts to a size no table reaches.
      const auto i = static_cast<std::size_t>(static_cast<unsigned>(ch));
      return i < size && slots[i][0] != '\0' ? slots[i].data() : "END";
    }
  };
  Column column(int module, bool list, int kind) const noexcept;
  // The name on a channel of a module of type below 99 (list false: kinds of ChannelKind)
  // or of a VIRTUAL module (true: kinds of ListKind); "END" where none was written, and
  // for a module, kind or channel out of range. Valid until the tables are renewed.
  const char* at(int module, bool list, int kind, int channel) const noexcept {
    return column(module, list, kind)[channel];
  }
  const char* channel(int module, int kind, int ch) const noexcept { return at(module, false, kind, ch); }
  const char* list(int module, int kind, int ch) const noexcept { return at(module, true, kind, ch); }
  // Writes the name of a channel (at most kMaxNameLen characters kept; nothing out of
  // range); the channels below it that hold none read "END". May allocate: only a load writes.
  void set(int module, bool list, int kind, int channel, std::string_view name);
  void setChannel(int module, int kind, int ch, std::string_view name) { set(module, false, kind, ch, name); }
  void setList(int module, int kind, int ch, std::string_view name) { set(module, true, kind, ch, name); }

 private:
  static constexpr int kTables = kChannelKinds + kListKinds;
  static bool valid(int module, bool list, int kind, int channel) noexcept {
    return module >= 0 && module < kMaxModules && kind >= 0 && kind < (list ? kListKinds : kChannelKinds) &&
           channel >= 0 && channel < (list ? kListChannels : kChannelsPerKind);
  }
  static int table(bool list, int kind) noexcept { return list ? kChannelKinds + kind : kind; }
  std::vector<Slot> slots_[kMaxModules][kTables];
};

// Inline: the frame walks that find no resolved slots ask for every channel's name.
inline NameTables::Column NameTables::column(int module, bool list, int kind) const noexcept {
  if (module < 0 || module >= kMaxModules || kind < 0 || kind >= (list ? kListKinds : kChannelKinds)) return {};
  const std::vector<Slot>& v = slots_[module][table(list, kind)];
  return {v.data(), v.size()};
}

// Copies at most n - 1 characters and always terminates (n is the field size).
void copyText(char* dst, std::size_t n, std::string_view src) noexcept;

}  // namespace zrn
