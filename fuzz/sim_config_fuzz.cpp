// The module simulator's inputs: the module declarations it reads from a cabin's
// configuration (byte 0 even), and its view of the wire, the output frame fields of every
// module type read from any bytes (byte 0 odd: byte 1 picks the type and channel).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/sim/codec.h"
#include "tools/sim/sim.h"

namespace {

// Aborting is what makes the fuzzer keep the input as a crash. Callers pass -1 as the type when no
// single module is at fault.
[[noreturn]] void fail(const char* what, int type) {
  std::fprintf(stderr, "%s (type %d)\n", what, type);
  std::abort();
}

// Goes through a real file because readModules takes a path. The same file name serves each run,
// so the bytes must be written before the read.
void config(const uint8_t* data, std::size_t size) {
  const std::string path = zrn::fuzz::folder().file("sim.ini");
  zrn::fuzz::writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<zrn::sim::ModuleSpec> modules;
  std::string error;
  if (!zrn::sim::readModules(path.c_str(), &modules, &error)) {
    // Refusing malformed text is a normal result; only a refusal that leaves the error empty
    // counts as a failure.
    if (error.empty()) fail("refused without a reason", -1);
    return;
  }
  if (modules.empty() || modules.size() > 14) fail("a module count beyond 1..14 accepted", -1);
  // A module's position in the vector must equal its index.
  for (std::size_t i = 0; i < modules.size(); ++i)
    if (modules[i].index != static_cast<int>(i)) fail("modules out of order", modules[i].type);
}

void wire(const uint8_t* data, std::size_t size) {
  if (size < 1) return;
  static const int kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 99, 100, 101, -1};
  // One byte picks both values: the remainder by the 21 table entries gives the type, the quotient
  // the channel. Byte 65 gives entry 2 (type 2) and 65 / 21 - 2 = channel 1.
  const int type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  const int channel = data[0] / 21 - 2;  // -2..10
  // The frame stays in the fuzzer's own buffer with its true length, which may be 0, so short
  // frames reach the readers too.
  const uint8_t* frame = data + 1;
  const std::size_t len = size - 1;
  // Every field the layouts name lies inside the frame.
  const zrn::sim::OutputLayout o = zrn::sim::outputLayout(type);
  const zrn::sim::InputLayout in = zrn::sim::inputLayout(type);
  for (int w = 0; w < o.boWords; ++w)
    if (o.boOffset[w] + (o.boByte ? 1 : 2) > o.length) fail("a digital output word beyond the frame", type);
  if (o.pwmCount > 0 && o.pwmOffset + 2 * o.pwmCount > o.length) fail("PWM words beyond the frame", type);
  // A negative offset skips the check. The relay takes one byte, so its offset must be below the
  // length.
  if (o.relayOffset >= 0 && o.relayOffset >= o.length) fail("the relay beyond the frame", type);
  if (o.textOffset >= 0 && o.textOffset + o.textLength > o.length) fail("the text beyond the frame", type);
  for (int w = 0; w < in.biWords; ++w)
    if (in.biOffset[w] + 2 > in.length) fail("a digital input word beyond the frame", type);
  if (in.aiCount > 0 && in.aiOffset + 2 * in.aiCount > in.length) fail("analogue words beyond the frame", type);
  const int bit = zrn::sim::outputBit(type, frame, len, channel);
  const int pwm = zrn::sim::outputPwm(type, frame, len, channel);
  const int relay = zrn::sim::outputRelay(type, frame, len);
  // -1 is allowed for all three fields; PWM has no upper bound here.
  if (bit < -1 || bit > 1 || relay < -1 || relay > 255 || pwm < -1) fail("a field reads outside its range", type);
  char text[64];
  zrn::sim::outputText(type, frame, len, text, sizeof text);
  // Repeated with a one-byte buffer, the tightest capacity for a terminated text.
  zrn::sim::outputText(type, frame, len, text, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The selector byte is dropped, so a one-byte input gives an empty file or an immediate return
  // from wire.
  if (data[0] & 1)
    wire(data + 1, size - 1);
  else
    config(data + 1, size - 1);
  return 0;
}
