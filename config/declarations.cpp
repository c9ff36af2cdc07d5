/*
 * Turns the signal declarations of one module into records in cabin.signals and channel names in
 * cabin.names. A physical module has one key per block, whose list is cut into tokens and walked
 * by a ListReader with one reader function per kind; RELAY and CHAR hold a single name, and a
 * VIRTUAL module has numbered keys with one name each. Signal names are unique over the whole
 * cabin, and the totals in loadScratch.counts run on from module to module. Module types must be
 * known before readModuleDeclarations runs, since they choose the path and the voltage limits. The
 * first error returns false and leaves what was already stored in place.
 */
#include "config/declarations.h"

#include <charconv>
#include <cstdio>
#include <string>

#include "config/faults.h"
#include "config/load_scratch.h"
#include "config/values.h"
#include "core/log.h"
#include "core/records.h"
#include "core/state.h"

namespace zrn {
namespace {

constexpr const char* kSection = "VP_MAP_SETTINGS";


// One block of a physical module, with its messages.
struct Block {
  const char* name;           // BO, BI, ...
  int kind;                   // kind of the channel names (cabin.names)
  int16_t signalType;
  // Points at this kind's running total in loadScratch.counts, so limit applies to the cabin and
  // not to one module.
  int DeclarationCounts::*count;
  int limit;
  const char* emptyMessage;   // key absent; nullptr: absence declares nothing
  const char* invalidMessage; // BO and BI: VALUE neither 0 nor 1
  // The message formats take the module number first and the name second; logf gets its arguments
  // in that order whichever block is used, so a new text must keep it.
  const char* duplicateMessage;
};

const Block kBlockBO{"BO", kKindBO, kBO, &DeclarationCounts::bo, kMaxBO,
                "Error parseando el fichero. Bloque IP_%d_BO. Problema de cadena vacia",
                "Error parseando el fichero. Bloque IP_%d_BO. Señal error: %s",
                "Error parseando el fichero. Bloque IP_%d_BO. La señal %s ya estaba declarada"};
const Block kBlockBI{"BI", kKindBI, kBI, &DeclarationCounts::bi, kMaxBI,
                "Error parseando el fichero. Bloque IP_%d_BI. Problema de cadena vacia",
                "Error parseando el fichero. Bloque IP_%d_BI. Señal error: %s",
                "Error parseando el fichero. Bloque IP_%d_BI. Señal error: %s. Señal ya declarada anteriormente."};
// Without an invalidMessage a block must not be read with readDigital, which passes that text to
// logf unchecked.
const Block kBlockAI{"AI", kKindAI, kAI, &DeclarationCounts::ai, kMaxAI,
                "Error parseando el fichero. Bloque IP_%d_AI. Problema de cadena vacia.", nullptr,
                "Error parseando el fichero. Bloque IP_%d_AI. Señal %s ya esta declarada anteriormente"};
const Block kBlockPWM{"PWM", kKindPWM, kPWM, &DeclarationCounts::pwm, kMaxPWM,
                 "Error parseando el fichero. Bloque IP_%d_PWM. Problema de cadena vacia", nullptr,
                 "Error parseando el fichero. Bloque IP_%d_PWM. Señal %s ya se habia declarado anteriormente"};
const Block kBlockRELAY{"RELAY", kKindRELAY, kRELAY, &DeclarationCounts::relay, kMaxRELAY,
                   "Error parseando el fichero. Bloque IP_%d_RELAY. Problema de cadena vacia", nullptr,
                   "Error parseando el fichero. Bloque IP_%d_RELAY. Señal %s ya se habia declarado anteriormente"};
// The one block without an emptyMessage: a physical module may leave out its CHAR key, while a
// missing BO, BI, AI, PWM or RELAY key fails the load.
const Block kBlockCHAR{"CHAR", kKindCHAR, kCHAR, &DeclarationCounts::chr, kMaxCHAR, nullptr, nullptr,
                  "Error parseando el fichero. Bloque IP_%d_CHAR. Señal %s ya se habia declarado anteriormente"};

// One numbered family of a VIRTUAL module.
struct Family {
  const char* name;
  int listKind;
  int16_t signalType;
  const char* duplicateMessage;
};

// The order of this table shows in the result: readVirtual hands out channel numbers family by
// family, so moving an entry renumbers the signals that follow.
const Family kFamilies[] = {
    {"INPUT_SIGNAL_BIN", kListInBin, kInputSignalBin,
     "Error parseando el fichero. Bloque IP_%d_INPUT_SIGNAL_BIN. La señal %s ya estaba declarada"},
    {"OUTPUT_SIGNAL_BIN", kListOutBin, kOutputSignalBin,
     "Error parseando el fichero. Bloque IP_%d_OUTPUT_SIGNAL_BIN. La señal %s ya estaba declarada"},
    {"INPUT_SIGNAL_FLOAT", kListInFloat, kInputSignalFloat,
     "Error parseando el fichero. Bloque IP_%d_INPUT_SIGNAL_FLOAT. La señal %s ya estaba declarada"},
    {"OUTPUT_SIGNAL_FLOAT", kListOutFloat, kOutputSignalFloat,
     "Error parseando el fichero. Bloque IP_%d_OUTPUT_SIGNAL_FLOAT. La señal %s ya estaba declarada"},
    {"OUTPUT_SIGNAL_CHAR", kListOutChar, kOutputSignalChar,
     "Error parseando el fichero. Bloque IP_%d_OUTPUT_SIGNAL_CHAR. La señal %s ya estaba declarada"},
};

// A name that does not fit a slot is refused whole: cut, it could name another signal.
bool nameFits(int module, const char* block, const std::string& name) {
  if (name.size() <= static_cast<std::size_t>(kMaxNameLen)) return true;
  logf("Error parseando el fichero. Bloque IP_%d_%s. El nombre de señal %s tiene más de %d caracteres", module,
       block, name.c_str(), kMaxNameLen);
  found(Fault::kNameTooLong, name, atMostCharacters(kMaxNameLen));
  return false;
}

// Looks the name up, checks the kind's total and inserts the record.
SignalRecord* declare(int module, const Block& b, const std::string& name, int channel) {
  // The duplicate test comes before the limit test, so a repeated name is reported as a duplicate
  // even when the kind is already full.
  if (cabin.signals.find(name)) {
    logf(b.duplicateMessage, module, name.c_str());
    found(Fault::kSignalDuplicate, name);
    return nullptr;
  }
  if (loadScratch.counts.*b.count >= b.limit) {
    logf("Error parseando el fichero. Bloque IP_%d_%s. Señal %s. La configuración admite como máximo %d señales "
         "%s",
         module, b.name, name.c_str(), b.limit, b.name);
    char allowed[48];
    std::snprintf(allowed, sizeof allowed, "at most %d %s signals in a cabin", b.limit, b.name);
    found(Fault::kSignalLimit, name, allowed);
    return nullptr;
  }
  SignalRecord* r = cabin.signals.insert(name);
  if (!r) return nullptr;
  // Counted only once the record exists, so a refused name takes nothing from the kind's limit.
  ++(loadScratch.counts.*b.count);
  r->module = static_cast<int16_t>(module);
  r->signalType = b.signalType;
  r->channel = static_cast<int16_t>(channel);
  r->rawValue = 0;
  return r;
}

// Numbers are narrowed before they are checked, so the range tests see the same float that the
// record will keep.
float tokenReal(std::string_view t) { return narrowToFloat(parseLeadingReal(t)); }

// The groups of a BO, BI, AI or PWM list. Each reader takes the tokens after NAME and
// fills the record; false fails the load.
class ListReader {
 public:
  // The tokens are views into value and the block is held by reference; both must outlive the
  // reader.
  ListReader(int module, const Block& b, std::string_view value)
      : module_(module), b_(b), t_(splitList(value)) {}

  template <class Group>
  bool run(Group group) {
    // The channel is the group's position in the list, not a number in the text.
    // "GAS:0:5:2:1,[VOID],BRAKE:0:5:2:1" puts GAS on channel 0, leaves channel 1 free and puts
    // BRAKE on channel 2.
    int channel = 0;
    while (next_ < t_.size()) {
      // Tested only while tokens remain, so a list of exactly kChannelsPerKind groups passes and
      // one more fails. A "[VOID]" group counts too.
      if (channel >= kChannelsPerKind) {
        logf("Error parseando el fichero. Bloque IP_%d_%s. Hay más de %d canales declarados", module_, b_.name,
             kChannelsPerKind);
        char allowed[32];
        std::snprintf(allowed, sizeof allowed, "at most %d channels", kChannelsPerKind);
        found(Fault::kChannelLimit, {}, allowed);
        return false;
      }
      const std::string name(t_[next_++]);
      // A free channel is this one token without fields. It gets the name VOID without brackets
      // and no signal record, and still moves the channel on.
      if (equalsIgnoreCase(name, "[VOID]")) {
        cabin.names.setChannel(module_, b_.kind, channel, "VOID");
        ++channel;
        continue;
      }
      if (!nameFits(module_, b_.name, name)) return false;
      cabin.names.setChannel(module_, b_.kind, channel, name);
      // The group function shares the cursor next_ through take() and must consume exactly its own
      // fields; one too few and the leftover field would be read as the next signal's name.
      if (!group(name, channel)) return false;
      ++channel;
    }
    return true;
  }

  // The next token of the group, or false with a line naming what is missing (what: the
  // log's words, field: the finding's, e.g. "the BEHAVIOUR of GAS").
  bool take(const std::string& name, const char* what, const char* field, std::string_view* out) {
    if (next_ >= t_.size()) {
      // The caller passes a null what when it writes its own log line, as readAnalogue does for
      // the minimum and the maximum; the finding is recorded either way.
      if (what)
        logf("Error parseando el fichero. Bloque IP_%d_%s. Señal %s. Falta %s", module_, b_.name, name.c_str(),
             what);
      char subject[96];
      // The name is cut at 49 bytes so the subject fits: the longest field text here has 32
      // characters, and 32 + 4 + 49 = 85 stays below 96.
      std::snprintf(subject, sizeof subject, "%s of %.49s", field, name.c_str());
      found(Fault::kFieldMissing, {}, nullptr, subject);
      return false;
    }
    *out = t_[next_++];
    return true;
  }

  int module() const { return module_; }
  const Block& block() const { return b_; }

 private:
  int module_;
  const Block& b_;
  std::vector<std::string_view> t_;
  std::size_t next_ = 0;
};

bool readDigital(ListReader& L, const std::string& name, int channel) {
  std::string_view v;
  if (!L.take(name, "el valor (0 normal, 1 invertida)", "the value (0 normal, 1 inverted)", &v)) return false;
  // Compared as text, not as a number, so "01" or "1.0" is refused.
  if (v != "0" && v != "1") {
    logf(L.block().invalidMessage, L.module(), name.c_str());
    found(Fault::kDigitalValueInvalid, v, nullptr, name);
    return false;
  }
  SignalRecord* r = declare(L.module(), L.block(), name, channel);
  if (!r) return false;
  r->behaviour = v == "1" ? 1 : 0;
  r->inputType = 0;
  return true;
}

// Takes minimum, maximum, dead zone with an optional "@centre", and behaviour, in that order. The
// record is declared only after all of them pass, so a refused group adds no record and does not
// count towards the limit.
bool readAnalogue(ListReader& L, const std::string& name, int channel) {
  const int m = L.module();
  const int type = cabin.modules[m].type;
  const int maxVolts = analogueMaxVolts(type, channel);
  const char* n = name.c_str();
  std::string_view t;
  char volts[48];
  std::snprintf(volts, sizeof volts, "0 to %d V for module type %d", maxVolts, type);
  if (!L.take(name, nullptr, "the minimum", &t)) {
    logf("Error parseando el fichero. Bloque IP_%d_AI. Señal %s. Ojo al valor mínimo definido. Esta por debajo de 0.",
         m, n);
    return false;
  }
  const float minV = tokenReal(t);
  // Kept because t is reused for the next fields, while the minimum-above-maximum finding quotes
  // both limits as written.
  const std::string_view minText = t;
  if (!analogueLimitFits(minV, maxVolts)) {
    logf("Error parseando el fichero. Bloque IP_%d_AI. Señal %s. Ojo al valor mínimo definido. Valor fuera de rango "
         "para el módulo declarado (mínimo 0, máximo %d para el MODULE_TYPE declarado (%d))",
         m, n, maxVolts, type);
    found(Fault::kAnalogueMinRange, t, volts, name);
    return false;
  }
  if (!L.take(name, nullptr, "the maximum", &t)) {
    logf("Error parseando el fichero. Bloque IP_%d_AI. Señal %s. Ojo al valor máximo definido. Esta por debajo de 0.",
         m, n);
    return false;
  }
  const float maxV = tokenReal(t);
  if (!analogueLimitFits(maxV, maxVolts)) {
    logf("Error parseando el fichero. Bloque IP_%d_AI. Señal %s. Ojo al valor de voltaje máximo definido. Valor fuera "
         "de rango para el módulo declarado (máximo %d para el MODULE_TYPE declarado (%d)",
         m, n, maxVolts, type);
    found(Fault::kAnalogueMaxRange, t, volts, name);
    return false;
  }
  // Equal limits are refused as well: 2 and 2 leave no range. Written as a negation so that a
  // value that does not compare, such as NaN, would fail too.
  if (!(minV < maxV)) {
    logf("Error parseando el fichero. Bloque IP_%d_AI. Señal %s. Ojo al valor mínimo definido. Esta por encima del "
         "máximo",
         m, n);
    char both[64];
    // Each limit is quoted with at most 24 bytes, so the pair with its ", " takes at most 50 of
    // the 64. The explicit length is needed because a view has no terminating zero.
    std::snprintf(both, sizeof both, "%.*s, %.*s", static_cast<int>(minText.size() < 24 ? minText.size() : 24),
                  minText.data(), static_cast<int>(t.size() < 24 ? t.size() : 24), t.data());
    found(Fault::kAnalogueMinAboveMax, both, "minimum below maximum", name);
    return false;
  }
  if (!L.take(name, "el deadzone", "the dead zone", &t)) return false;
  float deadzone, center = 0.0f;
  bool hasCenter = false;
  std::size_t at = t.size() > 1 ? t.find('@', 1) : std::string_view::npos;
  if (at != std::string_view::npos) {
    deadzone = tokenReal(t.substr(0, at));
    center = tokenReal(t.substr(at + 1));
    hasCenter = true;
  } else {
    deadzone = tokenReal(t);
  }
  if (!analogueDeadzoneFits(deadzone)) {
    logf("Error parseando el fichero. Bloque IP_%d_AI. Señal %s. Ojo al deadzone definido. Fuera de limites", m, n);
    // Without a centre, at is npos and substr returns the whole token, so the finding quotes the
    // right text in both forms.
    found(Fault::kAnalogueDeadzoneRange, t.substr(0, at), nullptr, name);
    return false;
  }
  // Checked only when written: the default 0 may lie outside the range, for example with limits 1
  // and 4, and must not fail the load.
  if (hasCenter && !analogueCenterFits(center, minV, maxV)) {
    logf("Error parseando el fichero. Bloque IP_%d_AI. Señal %s. Ojo al center point @ definido. Fuera de limites.",
         m, n);
    found(Fault::kAnalogueCenterRange, t.substr(at + 1), nullptr, name);
    return false;
  }
  if (!L.take(name, "el BEHAVIOUR", "the BEHAVIOUR", &t)) return false;
  if (!analogueBehaviourFits(t)) {
    logf("Error parseando el fichero. Bloque IP_%d_AI. Señal %s. Ojo al BEHAVIOUR definido", m, n);
    found(Fault::kAnalogueBehaviourInvalid, t, nullptr, name);
    return false;
  }
  SignalRecord* r = declare(m, L.block(), name, channel);
  if (!r) return false;
  r->minValue = minV;
  r->maxValue = maxV;
  r->deadzone = deadzone;
  r->center = center;
  // Relies on analogueBehaviourFits having accepted the token just before: its first character is
  // taken as a digit, "3" giving 3.
  r->behaviour = t[0] - '0';
  return true;
}

bool readPwm(ListReader& L, const std::string& name, int channel) {
  std::string_view t;
  if (!L.take(name, "el factor (de 0 a 1)", "the factor (0 to 1)", &t)) return false;
  const float factor = tokenReal(t);
  // Both ends are allowed: 0 and 1 are valid factors.
  if (factor < 0 || factor > 1) {
    logf("Error parseando el fichero. Bloque IP_%d_PWM. Señal %s. Ojo al factor definido. Debe estar entre 0 y 1",
         L.module(), name.c_str());
    found(Fault::kPwmFactorRange, t, nullptr, name);
    return false;
  }
  SignalRecord* r = declare(L.module(), L.block(), name, channel);
  if (!r) return false;
  r->pwmScale = factor;
  return true;
}

// Reads the block key; false fails the load. *value is empty when nothing is declared.
bool blockValue(const SectionReads& vp, int module, const Block& b, std::string_view* value) {
  char key[48];
  std::snprintf(key, sizeof key, "IP_%d_%s", module, b.name);
  // A list longer than the text reader gives would be read cut, its last value changed.
  const std::string* raw = vp.file.lookup(vp.section, key).value;
  // A missing key gives a null raw and goes on to the default below; only a key that is present
  // can be too long.
  if (raw && raw->size() > kMaxTextValue) {
    logf("Error parseando el fichero. Bloque IP_%d_%s. La lista tiene más de %d caracteres", module, b.name,
         static_cast<int>(kMaxTextValue));
    notePlace(vp.file, kSection, key);
    found(Fault::kListTooLong, {}, atMostCharacters(kMaxTextValue));
    return false;
  }
  *value = readTextView(vp, key, "ERROR");
  // "ERROR" is the default asked for above and marks a missing key. A value that spells the word
  // itself, in any case, is therefore treated as missing too.
  if (equalsIgnoreCase(*value, "ERROR")) {
    *value = {};
    if (!b.emptyMessage) return true;
    logf(b.emptyMessage, module);
    found(Fault::kListMissing);
    return false;
  }
  return true;
}

bool readList(const SectionReads& vp, int module, const Block& b,
              bool (*group)(ListReader&, const std::string&, int)) {
  std::string_view value;
  if (!blockValue(vp, module, b, &value)) return false;
  // An empty value that got past blockValue declares nothing and is no error, so the remaining
  // blocks are still read.
  if (value.empty()) return true;
  ListReader L(module, b, value);
  return L.run([&](const std::string& name, int channel) { return group(L, name, channel); });
}

// RELAY and CHAR: the whole value is one name, on channel 0.
bool readSingle(const SectionReads& vp, int module, const Block& b) {
  std::string_view value;
  if (!blockValue(vp, module, b, &value)) return false;
  if (value.empty()) return true;
  const std::string name(value);
  if (!nameFits(module, b.name, name)) return false;
  cabin.names.setChannel(module, b.kind, 0, name);
  return declare(module, b, name, 0) != nullptr;
}

bool readPhysical(const IniFile& f, int module) {
  const SectionReads vp(f, kSection);
  // The chain stops at the first block that fails. The order also decides which of two equal names
  // is reported: the one in the later block.
  return readList(vp, module, kBlockBO, readDigital) && readList(vp, module, kBlockBI, readDigital) &&
         readList(vp, module, kBlockAI, readAnalogue) && readList(vp, module, kBlockPWM, readPwm) &&
         readSingle(vp, module, kBlockRELAY) && readSingle(vp, module, kBlockCHAR);
}

bool readVirtual(const IniFile& f, int module) {
  const SectionReads vp(f, kSection);
  char key[64];
  for (const Family& fam : kFamilies) {
    // "IP_%d_%s%d": the part before the position once, the position's digits for each key
    // (a thousand keys per module: formatting each one was a fifth of a large load).
    const int prefix = std::snprintf(key, sizeof key, "IP_%d_%s", module, fam.name);
    // Keeps room for the longest int, 11 characters with its sign, and the terminating zero. A
    // negative prefix is a formatting error.
    if (prefix <= 0 || static_cast<std::size_t>(prefix) + 12 > sizeof key) return false;
    // Positions start at 0 and follow the family name directly, as in IP_3_INPUT_SIGNAL_BIN0.
    // Every position is tried, so a gap in the numbering does not end the family.
    for (int j = 0; j < kVirtualPositions; ++j) {
      *std::to_chars(key + prefix, key + sizeof key - 1, j).ptr = '\0';
      const std::string_view value = readTextView(vp, key, "VOID");
      // An empty value declares nothing, like VOID: a nameless record could not be found.
      if (value.empty() || equalsIgnoreCase(value, "VOID")) continue;
      const std::string name(value);
      if (!nameFits(module, fam.name, name)) return false;
      // The list keeps the position from the key, while the record below gets a running number as
      // its channel; the two differ as soon as a position is skipped.
      cabin.names.setList(module, fam.listKind, j, name);
      if (cabin.signals.find(name)) {
        logf(fam.duplicateMessage, module, name.c_str());
        found(Fault::kSignalDuplicate, name);
        return false;
      }
      // One total for the five families and all VIRTUAL modules together, tested before the
      // insertion so that it cannot be passed.
      if (loadScratch.counts.virt >= kMaxVirtualSignals) {
        logf("Error parseando el fichero. Bloque IP_%d_%s. Señal %s. La configuración admite como máximo %d señales "
             "de módulos VIRTUAL",
             module, fam.name, name.c_str(), kMaxVirtualSignals);
        char allowed[56];
        std::snprintf(allowed, sizeof allowed, "at most %d signals of VIRTUAL modules", kMaxVirtualSignals);
        found(Fault::kSignalLimit, name, allowed);
        return false;
      }
      SignalRecord* r = cabin.signals.insert(name);
      if (!r) return false;
      r->module = static_cast<int16_t>(module);
      r->signalType = fam.signalType;
      // Numbered across families and modules. If the first virtual signals are INPUT_SIGNAL_BIN0,
      // INPUT_SIGNAL_BIN5 and OUTPUT_SIGNAL_BIN2, they get channels 0, 1 and 2.
      r->channel = static_cast<int16_t>(loadScratch.counts.virt++);
    }
  }
  return true;
}

}  // namespace

// Cuts at "," and ":" alike, so the grouping comes only from the order of the tokens. Empty fields
// vanish: "A:1,,B:0" gives A, 1, B, 0. The results are views into v, whose text must stay alive
// while they are used.
std::vector<std::string_view> splitList(std::string_view v) {
  std::vector<std::string_view> out;
  // At most one token more than separators: one allocation instead of a growing vector.
  std::size_t separators = 0;
  for (char c : v) separators += c == ',' || c == ':';
  out.reserve(separators + 1);
  std::size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && (v[i] == ',' || v[i] == ':')) ++i;
    std::size_t b = i;
    while (i < v.size() && v[i] != ',' && v[i] != ':') ++i;
    // After trailing separators b equals i at the end of the text, and no empty token is added.
    if (i > b) out.push_back(v.substr(b, i - b));
  }
  return out;
}

// Highest voltage accepted as a limit on an analogue channel, by module type. On type 3, channel 2
// allows 5 V and channel 4 allows 24 V; on type 4 only channel 0 has the lower limit of 10 V.
int analogueMaxVolts(int type, int channel) noexcept {
  if (type >= 0 && type <= 2 && channel >= 0 && channel <= 19) return channel <= 3 ? 10 : 24;
  if (type == 3 && channel >= 0 && channel <= 19) return channel <= 3 ? 5 : 24;
  if (type == 4 && channel >= 0 && channel <= 19) return channel == 0 ? 10 : 24;
  if (type >= 5 && type <= 16 && channel >= 0 && channel <= 19) return 5;
  return 24;  // no table entry: the highest voltage any module measures
}

// Gives the name VOID a record of its own, of type kFree. Once it is there, a physical list that
// declares a signal called VOID is refused as a duplicate.
void beginDeclarations() {
  SignalRecord* v = cabin.signals.insert("VOID");
  if (v) v->signalType = kFree;
}

bool readModuleDeclarations(const IniFile& main, int module) {
  // The number is checked before it indexes cabin.modules; out of range it counts as a failed
  // read.
  if (module < 0 || module >= kMaxModules) return false;
  return isVirtualModule(cabin.modules[module].type) ? readVirtual(main, module) : readPhysical(main, module);
}

// The total over the VIRTUAL modules read so far, which is also the channel number the next
// virtual signal would get.
int virtualSignalCount() noexcept { return loadScratch.counts.virt; }

}  // namespace zrn
