// Feature settings: force feedback, gear lock and shift windows, clutch friction-point
// feedback, motion platform, rumble effects, motorbike and rig. One key table serves the
// main read and both overlay re-reads, so bounds and derived values are the same in each.
#include <cmath>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "config/load_scratch.h"
#include "config/loader_steps.h"
#include "config/setting_readers.h"
#include "config/values.h"
#include "core/blocks.h"
#include "core/shared.h"
#include "core/state.h"

namespace zrn {
namespace {

// size is the whole array including the terminator, as readNameSetting expects.
struct TextField {
  char* dst;
  std::size_t size;
};
// Real setting held as a whole number (FFB_MATHBEHAVIOR): clamped, then truncated.
struct TruncatedReal {
  Shared<int32_t>* dst;
};

using Target = std::variant<bool*, Shared<bool>*, int32_t*, float*, Shared<float>*, TruncatedReal, TextField>;

// Says which passes read a key: kNo the main file only, kYes the main file and both overlays,
// kDefaultFileOnly the main file and the overlay flagged as the default file. The main read
// ignores this field and takes every key.
enum class Overlay : uint8_t { kNo, kYes, kDefaultFileOnly };

// One row of the table: where a setting is found, where it is stored and how it is limited. It
// holds pointers to the live settings, not copies, so reading a row changes the setting at once.
// lo and hi count only when clamped is true.
struct Key {
  const char* section;
  std::string key;
  Target target;
  // Used by the main read only, since an overlay takes the current value instead. Integers pass
  // through this float and are exact up to 16777216; a larger default could change.
  float def = 0;             // flags: non-zero is true; integers: whole value
  const char* textDef = "";  // texts
  bool clamped = false;
  float lo = 0, hi = 0;
  Overlay overlay = Overlay::kYes;
};

constexpr const char* kFfb = "FFB_SETTINGS";
// The same section also holds the lever keys that config/devices.cpp reads.
constexpr const char* kGear = "GEAR2AXIS_SETTINGS";
constexpr const char* kClutch = "CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS";
constexpr const char* kMotion = "MOTION_SETTINGS";
constexpr const char* kRumble = "RUMBLE_EFFECTS";
constexpr const char* kBike = "MOTORBIKE_SETTINGS";
constexpr const char* kRig = "RM_BIKE_SETTINGS";

// The default becomes 1 or 0 here, and KeyReader turns it back with a comparison to 0.
Key flag(const char* s, const char* k, bool* p, bool def, Overlay o = Overlay::kYes) {
  return Key{s, k, p, def ? 1.0f : 0.0f, "", false, 0, 0, o};
}
Key integer(const char* s, const char* k, int32_t* p, int32_t def, Overlay o = Overlay::kYes) {
  return Key{s, k, p, static_cast<float>(def), "", false, 0, 0, o};
}
Key real(const char* s, const char* k, float* p, float def, Overlay o = Overlay::kYes) {
  return Key{s, k, p, def, "", false, 0, 0, o};
}
// The type of p selects the alternative of Target, so the same helper serves plain floats, shared
// floats, whole numbers and TruncatedReal. The key is a std::string because the axis and rumble
// names are put together at run time.
template <class P>
Key bounded(const char* s, std::string k, P p, float def, float lo, float hi, Overlay o = Overlay::kYes) {
  return Key{s, std::move(k), p, def, "", true, lo, hi, o};
}
// Taking the array by reference lets the compiler supply its size, so the limit follows the field
// when its length changes. A bare pointer does not compile here.
template <std::size_t N>
Key text(const char* s, const char* k, char (&p)[N], const char* def, Overlay o = Overlay::kYes) {
  return Key{s, k, TextField{p, N}, 0, def, false, 0, 0, o};
}

// Every key of the feature sections in the order of the main read.
std::vector<Key> featureKeys() {
  // Built anew on each call, and the order carries meaning: keys are read in this order, and
  // overlayFeatureSettings reads the calibrator address just before the first motorbike or rig
  // key. A new key therefore belongs with its section.
  std::vector<Key> k = {
      bounded(kFfb, "FFB_STRONGNESS", &cabin.settings.ffb.strength, 0.5f, 0, 1),
      bounded(kFfb, "FFB_SPEED", &cabin.settings.ffb.speed, 0.5f, 0, 1),
      flag(kFfb, "FFB_ENABLED", &cabin.settings.ffb.enabled, false),
      flag(kFfb, "FFB_SMARTDEADZONE_ENABLED", &cabin.settings.ffb.smartDeadzoneEnabled, true),
      text(kFfb, "FFB_SIGNALNAME", cabin.settings.ffb.signalName, "WHEEL_HW"),
      text(kFfb, "FFB_VIRTUALSIGNALNAME", cabin.settings.ffb.virtualSignalName, "WHEEL", Overlay::kDefaultFileOnly),
      bounded(kFfb, "FFB_VOLTAGERUN_FORCALIBRATION", &cabin.settings.ffb.voltageRunForCalibration, 7.0f, 0, 10),
      bounded(kFfb, "FFB_MATHBEHAVIOR", TruncatedReal{&process.ffb.ffbMathBehavior}, 0.0f, 0, 4),
      bounded(kFfb, "FFB_MATHBEHAVIOR_MOD", &process.ffb.mathMultiplier, 1.0f, 0, 10),
      bounded(kFfb, "FFB_MATHBEHAVIOR_SUM", &process.ffb.mathAddend, 0.0f, 0, 10),
      flag(kFfb, "ADAPTATIVE_WHEEL_SIGNAL_WITH_SPEED", &cabin.settings.ffb.adaptativeWheelWithSpeed, true),
      bounded(kFfb, "ADAPTATIVE_WHEEL_SIGNAL_MULTIPLIER", &cabin.settings.ffb.adaptativeWheelMultiplier, 0.0f, 0, 1),

      flag(kGear, "LOCK_SYSTEM_ENABLED", &cabin.settings.gearLock.lockEnabled, false),
      integer(kGear, "LOCK_MODE", &cabin.settings.gearLock.lockMode, 0),
      text(kGear, "LOCK_SYSTEM_CLUTCH_SIGNALNAME", cabin.settings.gearLock.clutchSignal, "CLUTCH"),
      real(kGear, "LOCK_SYSTEM_CLUTCH_VALUEFORACTIVATION", &cabin.settings.gearLock.clutchValueForActivation, 0.5f),
      text(kGear, "LOCK_SYSTEM_ACTIVATION_SIGNALNAME", cabin.settings.gearLock.activationSignal, "GLOCK"),
      text(kGear, "LOCK_SYSTEM_ACTIVATION_VIRTUALSIGNALNAME", cabin.settings.gearLock.activationVirtualSignal,
           "GLOCKV"),
      flag(kGear, "LOCK_SYSTEM_INVERTED", &cabin.settings.gearLock.inverted, false),
      text(kGear, "LOCK_MODE_SIGNALNAME0", cabin.settings.gearLock.lockModeSignal0, "LOCKMOD0"),
      text(kGear, "LOCK_MODE_SIGNALNAME1", cabin.settings.gearLock.lockModeSignal1, "LOCKMOD1"),
      text(kGear, "LOCK_LOCKED_SENSOR_SIGNALNAME", cabin.settings.gearLock.lockedSensorSignal, "LOCKSENS"),
      text(kGear, "RPM_VIRTUALSIGNALNAME", cabin.settings.gearLock.rpmVirtualSignal, "RPM_NORM"),
      real(kGear, "RPM_GEARUP_UNLOCK_UP_RATIO", &cabin.settings.gearLock.rpmGearUpUnlockUpRatio, 1.0f),
      real(kGear, "RPM_GEARUP_UNLOCK_DOWN_RATIO", &cabin.settings.gearLock.rpmGearUpUnlockDownRatio, 0.3f),
      real(kGear, "RPM_GEARDOWN_UNLOCK_UP_RATIO", &cabin.settings.gearLock.rpmGearDownUnlockUpRatio, 1.0f),
      real(kGear, "RPM_GEARDOWN_UNLOCK_DOWN_RATIO", &cabin.settings.gearLock.rpmGearDownUnlockDownRatio, 0.4f),
      text(kGear, "GEAR_ENGAGED_VIRTUALSIGNALNAME", cabin.settings.gearLock.gearEngagedVirtualSignal, "GEARIN"),
      real(kGear, "GEAR_ENGAGED_ZONE", &cabin.settings.gearLock.gearEngagedZone, 0.2f),
      text(kGear, "GEAR_GAMA_SIGNALNAME", cabin.settings.gearLock.gamaSignal, "GAMASW_HW"),
      text(kGear, "GEAR_SPLITTER_SIGNALNAME", cabin.settings.gearLock.splitterSignal, "GEARSW_HW"),
      text(kGear, "GEAR_SPLITTER_VIRTUALSIGNALNAME", cabin.settings.gearLock.splitterVirtualSignal, "GEARSW_M"),
      text(kGear, "GEAR_GAMA_VIRTUALSIGNALNAME", cabin.settings.gearLock.gamaVirtualSignal, "GAMASW"),

      flag(kClutch, "ENABLED", &cabin.settings.clutchFeedback.enabled, false),
      real(kClutch, "FEEDBACK_BEGIN", &cabin.settings.clutchFeedback.begin, 0.3f),
      real(kClutch, "FEEDBACK_FINISH", &cabin.settings.clutchFeedback.finish, 0.6f),
      real(kClutch, "FEEDBACK_MAX_WIDTH", &cabin.settings.clutchFeedback.maxWidth, 0.2f),
      real(kClutch, "FEEDBACK_MININTENSITY", &cabin.settings.clutchFeedback.minIntensity, 0.5f),
      real(kClutch, "FEEDBACK_MAXINTENSITY", &cabin.settings.clutchFeedback.maxIntensity, 1.0f),
      real(kClutch, "FEEDBACK_GASBLOCK_GASVALUE_FORMAXSENSATION",
           &cabin.settings.clutchFeedback.gasBlockGasValueForMaxSensation, 0.4f),
      real(kClutch, "FEEDBACK_GASBLOCK_INTENSITY_MULTIPLIER",
           &cabin.settings.clutchFeedback.gasBlockIntensityMultiplier, 0.3f),
      real(kClutch, "FEEDBACK_SPEEDBLOCK_SPEEDVALUE_FORMAXSENSATION",
           &cabin.settings.clutchFeedback.speedBlockSpeedValueForMaxSensation, 0.01f),
      real(kClutch, "FEEDBACK_SPEEDBLOCK_INTENSITY_MULTIPLIER",
           &cabin.settings.clutchFeedback.speedBlockIntensityMultiplier, 0.3f),
      real(kClutch, "FEEDBACK_INTENSITY_MULTIPLIER", &cabin.settings.clutchFeedback.intensityMultiplier, 1.0f),
      text(kClutch, "CLUTCH_SIGNALNAME", cabin.settings.clutchFeedback.clutchSignal, "CLUTCH"),
      text(kClutch, "GAS_SIGNALNAME", cabin.settings.clutchFeedback.gasSignal, "GAS"),
      text(kClutch, "CLUTCH_FEEDBACK_SIGNALNAME", cabin.settings.clutchFeedback.feedbackSignal, "CLUTCH_F"),

      flag(kMotion, "PERMUTED_AXIS_XY", &cabin.settings.motion.permutedAxisXY, false),
      flag(kMotion, "X_AXIS_INVERTED", &cabin.settings.motion.xAxisInverted, false),
      flag(kMotion, "Y_AXIS_INVERTED", &cabin.settings.motion.yAxisInverted, false),
      bounded(kMotion, "OPTIMIZATION_TYPE", &cabin.settings.motion.optimizationType, 0, 0, 1),
      bounded(kMotion, "MOTION_TYPE", &cabin.settings.motion.motionType, 1, 0, 2),
      bounded(kMotion, "BASE_SPEED", &cabin.settings.motion.baseSpeed, 0.5f, 0, 1),
      real(kMotion, "BASE_PAR_FRONTAL", &cabin.settings.motion.baseParFrontal, 0.5f),
      real(kMotion, "BASE_PAR_LATERAL", &cabin.settings.motion.baseParLateral, 0.5f),
      bounded(kMotion, "BASE_ACCELERATION_CURVE", &cabin.settings.motion.baseAccelerationCurve, 0.15f, 0, 1),
  };
  // Stored bottom and top per axis; read all bottoms, then all tops.
  for (int top = 0; top < 2; ++top)
    for (int axis = 0; axis < 3; ++axis)
      k.push_back(bounded(kMotion, "AXIS" + std::to_string(axis) + (top ? "_LIMIT_TOP" : "_LIMIT_BOTTOM"),
                          &cabin.settings.motion.axisLimits[axis * 2 + top], 0.0f, 0, 0.5f, Overlay::kNo));
  // Like the six axis limits before it, this is read from the main file only.
  k.push_back(flag(kMotion, "Z_AXIS_IGNORED", &cabin.settings.motion.zAxisIgnored, false));

  // Five keys for each of ten effects, RUMBLE_EFFECT0 to RUMBLE_EFFECT9. e refers to the global
  // record, so the pointers stored below outlive this function.
  for (int i = 0; i < 10; ++i) {
    RumbleEffect& e = process.rumbleEffects[i];
    // Appended, not "..." + to_string(i): g++ 12 at -O3 for 32-bit targets warns falsely
    // of an overlapping copy in that operator.
    std::string p = "RUMBLE_EFFECT";
    p += std::to_string(i);
    k.push_back(bounded(kRumble, p + "_MININT", &e.minInt, 0.0f, 0, 1));
    k.push_back(bounded(kRumble, p + "_MAXINT", &e.maxInt, 0.0f, 0, 1));
    // The lower bound is above the default, so a missing frequency key does not leave 0: the
    // default 0 is raised to 0.0001.
    k.push_back(bounded(kRumble, p + "_MINFREQ", &e.minFreq, 0.0f, 0.0001f, 1));
    k.push_back(bounded(kRumble, p + "_MAXFREQ", &e.maxFreq, 0.0f, 0.0001f, 1));
    k.push_back(bounded(kRumble, p + "_TYPE", &e.type, 0, 0, 10));
  }

  // Below 0 counts as 0; the live-parameter byte is written once RM_BIKE of the same file is known.
  k.push_back(bounded(kBike, "MAX_INCLINATION", &cabin.settings.motorbike.maxInclination, 0.0f, 0, HUGE_VALF));
  k.push_back(
      real(kBike, "INCLINATION_FORCE_FOR_STEERING", &cabin.settings.motorbike.inclinationForceForSteering, 0.0f));
  k.push_back(real(kBike, "REARBRAKE_ARTIFICIALDRIFT", &cabin.settings.motorbike.rearBrakeArtificialDrift, 0.0f));
  k.push_back(real(kBike, "DELTA_SEATCALIBRATION", &cabin.settings.motorbike.deltaSeatCalibration, 1.5f));
  k.push_back(real(kBike, "DELTA_FORSTEEROFFSET", &cabin.settings.motorbike.deltaForSteerOffset, 0.0f));
  // The three Kinect keys are fixed by the main file; overlays skip them.
  k.push_back(flag(kBike, "KINECT_MODE_MOTORBIKE", &cabin.settings.motorbike.kinectModeMotorbike, false, Overlay::kNo));
  k.push_back(integer(kBike, "KINECT_MODE_TYPE", &cabin.settings.motorbike.kinectModeType, 0, Overlay::kNo));
  k.push_back(integer(kBike, "KINECT_PORT", &cabin.settings.motorbike.kinectPort, 7777, Overlay::kNo));

  // Written out in full because flag() accepts only a plain bool*; here the member's own type
  // picks the alternative of Target. The default 0 reads as false.
  k.push_back(Key{kRig, "RM_BIKE", &cabin.settings.rmBike.rmBike, 0.0f, "", false, 0, 0, Overlay::kYes});
  k.push_back(real(kRig, "RM_BIKE_DESVIATION", &cabin.settings.rmBike.rmBikeDesviation, 0.0f, Overlay::kNo));
  k.push_back(real(kRig, "RM_STEERING_DESVIATION", &cabin.settings.rmBike.rmSteeringDesviation, 0.0f, Overlay::kNo));
  k.push_back(text(kRig, "RM_STEER_SIGNALNAME", cabin.settings.rmBike.rmSteerSignal, "STEER", Overlay::kNo));
  k.push_back(
      text(kRig, "RM_RESETBUTTON_SIGNALNAME", cabin.settings.rmBike.rmResetButtonSignal, "RESETBUTTON", Overlay::kNo));
  return k;
}

// Reads one key. overlay: the current value is the default (the readers turn a real
// default into its six-decimal text, as an absent overlay key must).
struct KeyReader {
  const IniFile& f;
  const Key& k;
  bool overlay;

  const char* key() const { return k.key.c_str(); }
  // Applies in both passes, so the kept value is clamped again when an overlay lacks the key.
  float bound(float v) const { return k.clamped ? clampReal(v, k.lo, k.hi) : v; }
  float real(float current) const { return bound(readReal(f, k.section, key(), overlay ? current : k.def)); }
  bool flag(bool current) const { return readFlag(f, k.section, key(), overlay ? current : k.def != 0); }

  void operator()(bool* p) const { *p = flag(*p); }
  void operator()(Shared<bool>* p) const { p->store(flag(p->load())); }
  void operator()(float* p) const { *p = real(*p); }
  // The value is clamped before store(), so an out-of-range number is never placed in the shared
  // setting.
  void operator()(Shared<float>* p) const { p->store(real(p->load())); }
  void operator()(TruncatedReal t) const {
    // Clamping comes first, then the fraction is dropped: with bounds 0 to 4, 2.9 becomes 2 and
    // 7.5 becomes 4.
    t.dst->store(static_cast<int32_t>(real(static_cast<float>(t.dst->load()))));
  }
  void operator()(int32_t* p) const {
    // The default and the bounds go from float back to whole numbers, so for an integer key they
    // must fit int32_t. An infinite bound such as the one of MAX_INCLINATION is only for float
    // targets.
    int32_t v = readInt(f, k.section, key(), overlay ? *p : static_cast<int32_t>(k.def));
    *p = k.clamped ? clampInt(v, static_cast<int32_t>(k.lo), static_cast<int32_t>(k.hi)) : v;
  }
  void operator()(TextField t) const {
    // The current text is copied first because the same array is the destination; the default must
    // not point into the memory being written.
    const std::string current = overlay ? std::string(t.dst) : std::string(k.textDef);
    // A visitor has no result to return, so a rejected name is recorded in loadScratch. The field
    // keeps its old text and the remaining keys are still read, which lets one load report several
    // bad names.
    if (!readNameSetting(f, k.section, key(), current.c_str(), t.dst, t.size)) loadScratch.settingRejected = true;
  }
};

void readKey(const IniFile& f, const Key& k, bool overlay) {
  std::visit(KeyReader{f, k, overlay}, k.target);
  // The bounds are noted even when the file lacks the key.
  if (k.clamped) noteBounds(k.section, k.key.c_str(), k.lo, k.hi);
}

// Values computed from the settings just read, after each file.
void deriveFeatureValues() {
  // Computed after the whole file, so an overlay that changes strength or speed also refreshes
  // these bytes.
  process.ffb.ffbStrengthByte = unitByte(cabin.settings.ffb.strength);
  process.ffb.ffbSpeedByte = unitByte(cabin.settings.ffb.speed);
  float inclination = cabin.settings.motorbike.maxInclination;
  // The upper bound of this key is infinite, so the clamp lets infinity through and the finite
  // test has to stop it. For 0 or a non-finite value nothing is written and the live byte keeps
  // its previous value.
  if (inclination > 0 && std::isfinite(inclination)) {
    uint8_t byte = lowByteOf255(inclination);
    // RM_BIKE decides which block receives the byte; the other is left as it is. The choice uses
    // the flag as it stands after this file, which is why it cannot be made while MAX_INCLINATION
    // is being read.
    if (cabin.settings.rmBike.rmBike)
      process.bikeMotion.live[0] = byte;
    else
      process.motion.live[0] = byte;
  }
}

// Compares pointers, not text, so it works only for rows built with these same constants. A row
// that spells out the section name as a literal might not match.
bool isRigKey(const Key& k) { return k.section == kBike || k.section == kRig; }

}  // namespace

void readFeatureSettings(const IniFile& main) {
  // Every key is read with its table default, whatever its overlay mode. This has to run before
  // any overlay, because an overlay falls back to the values stored here.
  for (const Key& k : featureKeys()) readKey(main, k, false);
  deriveFeatureValues();
}

// Reads only what the overlay file may change, starting from the settings already in place: a key
// absent from the file keeps its value, apart from clamping and the six-decimal rounding of reals.
// Each call builds on the one before, so the last file read wins.
void overlayFeatureSettings(const IniFile& overlay, bool isDefaultFile) {
  bool calibratorRead = false;
  for (const Key& k : featureKeys()) {
    // Skipped keys are passed over before the calibrator test below, so the address is read at the
    // first motorbike or rig key that overlays may change, not at one fixed to the main file.
    if (k.overlay == Overlay::kNo || (k.overlay == Overlay::kDefaultFileOnly && !isDefaultFile)) continue;
    // The calibrator address sits between the rumble effects and the motorbike keys.
    if (!calibratorRead && isRigKey(k)) {
      readCalibratorAddress(overlay);
      calibratorRead = true;
    }
    readKey(overlay, k, true);
  }
  // Covers a table without any overlaid motorbike or rig key, so the address is read exactly once
  // per overlay whatever the table holds.
  if (!calibratorRead) readCalibratorAddress(overlay);
  deriveFeatureValues();
}

// The ten clutch-feedback reals, once all files are read: never 0 or negative.
void clampClutchFeedback() {
  // The table reads these keys without bounds, so the limits are applied here to the final values.
  // Run before an overlay, this would leave that file's values unclamped. A 0 becomes 0.000001 and
  // 1.7 becomes 1.
  float* v[] = {&cabin.settings.clutchFeedback.begin,
                &cabin.settings.clutchFeedback.finish,
                &cabin.settings.clutchFeedback.maxWidth,
                &cabin.settings.clutchFeedback.minIntensity,
                &cabin.settings.clutchFeedback.maxIntensity,
                &cabin.settings.clutchFeedback.gasBlockGasValueForMaxSensation,
                &cabin.settings.clutchFeedback.gasBlockIntensityMultiplier,
                &cabin.settings.clutchFeedback.speedBlockSpeedValueForMaxSensation,
                &cabin.settings.clutchFeedback.speedBlockIntensityMultiplier,
                &cabin.settings.clutchFeedback.intensityMultiplier};
  // Must follow the order of v, since the index alone ties a name to its value.
  static const char* const kKeys[] = {"FEEDBACK_BEGIN",
                                      "FEEDBACK_FINISH",
                                      "FEEDBACK_MAX_WIDTH",
                                      "FEEDBACK_MININTENSITY",
                                      "FEEDBACK_MAXINTENSITY",
                                      "FEEDBACK_GASBLOCK_GASVALUE_FORMAXSENSATION",
                                      "FEEDBACK_GASBLOCK_INTENSITY_MULTIPLIER",
                                      "FEEDBACK_SPEEDBLOCK_SPEEDVALUE_FORMAXSENSATION",
                                      "FEEDBACK_SPEEDBLOCK_INTENSITY_MULTIPLIER",
                                      "FEEDBACK_INTENSITY_MULTIPLIER"};
  // Catches a value or name added to one list only; two entries in the wrong order still compile.
  static_assert(sizeof kKeys / sizeof kKeys[0] == sizeof v / sizeof v[0]);
  for (std::size_t i = 0; i < sizeof v / sizeof v[0]; ++i) {
    *v[i] = clampReal(*v[i], 0.000001f, 1.0f);
    // readKey notes bounds only for clamped rows, and these rows are not clamped, so their limits
    // are noted here.
    noteBounds(kClutch, kKeys[i], 0.000001f, 1.0f);
  }
}

}  // namespace zrn
