/*
 * Holds the user manual of the configuration as data: one table of section texts and one of key
 * descriptions, handed out by two small accessor functions. Nothing here reads an INI file or
 * checks a value, so a rule that changes in a reader has to be changed in these texts by hand. The
 * two tables are joined by section name alone, which each spells for itself. Both are constant and
 * private to this file, so other code reaches them through the accessors, in any order and without
 * setup.
 */
#include "config/reference.h"

namespace zrn {
namespace {

// Each row pairs a section name with Markdown text; the first holds the general rules instead of
// one section's. Adjacent literals are joined with nothing between them, so a sentence continued
// on the next line needs its blank before the closing quote, and every table row needs its own \n.
// A comma missing after a name would fuse it with the text. The syntax rules mirror IniFile: a
// line "; note" is stored as a key without a value, and "KEY=1 ; note" gives the value "1 ; note".
const SectionDoc kSections[] = {
    {"",
     "## Files\n\n"
     "A start reads three files: the main file (`./ZRNTelvoConfig.ini`, or the first path given to "
     "`start_ZRNTelvo2`), which must exist and holds everything, then the optional default "
     "(`./ZRNTelvoConfigDefault.ini`) and local (`./ZRNTelvoConfigLocal.ini`) files, which may override "
     "only the keys whose \"Read from\" column names them. Local wins over default, default over main; "
     "a key an overlay file lacks keeps the value it had. Relative paths are taken from the process's "
     "working folder. `zrntelvo-check` reads the files as a start would and explains what it finds.\n\n"
     "## Syntax\n\n"
     "A section starts with a line `[NAME]`; its keys follow as `KEY=value` lines. Section and key names "
     "match without regard to case; the value is the text after the first `=`, without surrounding blanks "
     "and one pair of matching quotes. When a key occurs twice in a section, the first counts; a second "
     "section of the same name is ignored. There are no comments: a line such as `; note` is a key that "
     "nothing reads, so a whole-line note is harmless, but text after a value belongs to the value. A file "
     "starting with a UTF-8 byte-order mark is read as UTF-8, any other as Windows-1252.\n\n"
     "## Readers\n\n"
     "| Reader | Value |\n"
     "|---|---|\n"
     "| integer | the decimal digits at the start, with an optional `-`; other text reads as 0 |\n"
     "| flag | on exactly for `true` in any case; `1`, `yes` and anything else are off |\n"
     "| real | the longest leading decimal number, with a point (`0.5`); other text reads as 0 |\n"
     "| text | the value, at most 1499 characters; signal names at most 49 |\n\n"
     "An absent key, or one without `=`, gives the default. Clamped values take the nearer bound. A "
     "signal name too long for its setting fails the start, other texts are cut with a warning."},
    {"HW_SETTINGS", "How many modules the cabin has."},
    {"IP_SETTINGS",
     "The address of each module, as dotted IPv4 text (`a.b.c.d`, at most 15 characters). Every module "
     "from 0 to MODULE_NUMBER - 1 needs one; all addresses are read before any other module key. A FAKE "
     "module (negative type) is never contacted, so its address is not checked."},
    {"VP_MAP_SETTINGS",
     "Each module's type, name and signals. A physical module (type below 99, FAKE modules included) "
     "declares its signals in six list keys; a VIRTUAL module (type 99 and above) in five families of "
     "numbered keys holding one name each. Signal names hold at most 49 characters and compare without "
     "regard to case; a name may be declared once over the whole cabin, and `VOID` is reserved.\n\n"
     "A list is cut into tokens at `,` and `:`; a run of separators counts as one. Blanks are part of a "
     "token: a name keeps them, and `[VOID]`, `0`, `1` and the behaviour digits must be written without "
     "them. Channels are numbered by position from 0; `[VOID]` alone keeps a channel free. Numbers are "
     "written with a decimal point: a decimal comma splits a number into two tokens.\n\n"
     "| Block | One channel | Example |\n"
     "|---|---|---|\n"
     "| BO, BI | `NAME,VALUE`: VALUE `0` normal, `1` inverted | `LAMP1,0,[VOID],LAMP2,1` |\n"
     "| AI | `NAME,MIN,MAX,DEADZONE[@CENTER],BEHAVIOUR` | `GAS,0.2,4.8,0,0`, `WHEEL_HW,0,10,2@5,0` |\n"
     "| PWM | `NAME,FACTOR`: FACTOR 0 to 1 | `FAN,1` |\n"
     "| RELAY, CHAR | the whole value is one name | `STARTER` |\n\n"
     "AI fields: MIN and MAX in volts, 0 up to the channel's full scale and MIN below MAX; DEADZONE in "
     "percent, 0 to 100; CENTER in volts, between MIN and MAX (absent: 0); BEHAVIOUR `0` to `4`. The full "
     "scale is 10 V on channels 0 to 3 of types 0 to 2 (channel 0 of type 4), 5 V on channels 0 to 3 of "
     "type 3 and on every channel of types 5 to 16, 24 V elsewhere.\n\n"
     "Over all modules the cabin holds at most 100 BO, 100 BI and 100 AI signals, 20 PWM, 20 RELAY and "
     "20 CHAR signals, 100 channels per block and 400 VIRTUAL-module signals."},
    {"CALIBRATOR_CONFIGURATION", "Where the calibrator tool listens for the signal snapshot sent every 100 ms."},
    {"USB_KEY_MAPPED_SIGNALS",
     "Signals driven by USB game controllers or keyboard keys, and the keyboard and USB gear.\n\n"
     "A mapping `SIGNAL<n>=NAME,KIND,JOYSTICK,FULLSCALE,CODE,TOGGLE,INVERTED,DEADZONE` (list syntax as in "
     "VP_MAP_SETTINGS, every parameter required, an integer) drives the signal NAME, which may be a module "
     "signal or a new one:\n\n"
     "| Parameter | Values |\n"
     "|---|---|\n"
     "| KIND | `1` USB joystick, `2` keyboard key |\n"
     "| JOYSTICK | joystick number, 0 to 10 |\n"
     "| FULLSCALE | axis full scale, 1 and above |\n"
     "| CODE | keyboard virtual-key code; joystick button 1 to 99, hat 100 to 103, axis -1 to -6 "
     "(range -6 to 255) |\n"
     "| TOGGLE | `1` push-on/push-off, `0` plain |\n"
     "| INVERTED | `1` inverted, `0` normal |\n"
     "| DEADZONE | percent, 0 to 100 |\n\n"
     "Example: `SIGNAL0=HORN,2,0,1,72,0,0,0` (the H key drives HORN)."},
    {"GEAR2AXIS_SETTINGS",
     "The two-axis gear lever (lane layout, lane positions) and the gear lock with its engine-speed shift "
     "windows. Lever positions are the analogue inputs' values, 0 to 1."},
    {"OTHER_SETTINGS",
     "Operating options: diagnostics, the communication mode and delay, the start policy, calibration "
     "margins, USB input and switches for optional cabin behaviours. A key is clamped only where its "
     "range says so."},
    {"FFB_SETTINGS", "The steering force feedback."},
    {"CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS",
     "Vibration of the clutch near its friction point. Once every file is read, each real number of this "
     "section is clamped to 0.000001..1."},
    {"MOTION_SETTINGS", "The motion platform's base parameters, sent at start."},
    {"RUMBLE_EFFECTS", "Ten rumble effects of the motion platform, numbered 0 to 9."},
    {"MOTORBIKE_SETTINGS", "Motorbike cabins and the body-tracking input."},
    {"RM_BIKE_SETTINGS", "The motorbike motion rig."},
};

// These constants fill the first column of kKeys, so a misspelt section there fails to compile
// instead of creating a stray group. kSections writes the same names out again as literals, and
// nothing ties the two spellings together: renaming a section means editing both. Equal literals
// need not share an address, so rows are matched to sections by text, not by pointer. This section
// has a single key, whose largest value, 14, gives modules 0 to 13.
constexpr const char* kHw = "HW_SETTINGS";
// One row stands for the whole numbered series: with MODULE_NUMBER=3 the keys are IP_0, IP_1 and
// IP_2. Module keys in VP_MAP_SETTINGS begin the same way, so the section has to be compared along
// with the key, and <n> taken as digits only; otherwise IP_0_TYPE would also fit the pattern
// IP_<n>.
constexpr const char* kIp = "IP_SETTINGS";
// Rows for physical and VIRTUAL modules stand together here, and the module's type decides which
// of them apply. The VIRTUAL signal rows carry two placeholders: IP_2_INPUT_SIGNAL_BIN0 is module
// 2, position 0. In the physical lists a free channel takes one token, not two:
// LAMP1,0,[VOID],LAMP2,1 puts LAMP1 on channel 0, leaves channel 1 free and puts LAMP2, inverted,
// on channel 2.
constexpr const char* kVp = "VP_MAP_SETTINGS";
// The key is a bare IP without a number, unlike the module addresses. Its stated limit is also one
// character shorter: four three-digit parts and three points make 15 characters, which fits the
// limit given for a module but not the 14 given here.
constexpr const char* kCal = "CALIBRATOR_CONFIGURATION";
// SIGNAL<n> covers 100 possible keys in one row, while the gear buttons have a row each. In the
// mapping example HORN,2,0,1,72,0,0,0 the fields are read by position: kind 2 is the keyboard, 72
// is the virtual-key code of H, and the joystick number and full scale still have to be present
// although a key is used. The default 64 of GEARR lies outside 1 to 32 and so means no button.
constexpr const char* kUsb = "USB_KEY_MAPPED_SIGNALS";
// GEARX_NEUTRALZONE is described as the full width of a lane, not as a neutral band, and half of
// it goes to each side of the centre: a width of 0.2 around a centre of 0.5 spans 0.4 to 0.6.
// GEAR, the switch of this section, is a different key from GEAR1 to GEAR6 of the USB shifter.
constexpr const char* kGear = "GEAR2AXIS_SETTINGS";
// The last three rows of this section, from MANETAS_FAKE on, are the keys that readLateOptions
// takes from the main file after the feature sections; the others do not wait for those sections.
// Keep that in mind when moving a key, since its place in this table has no effect on when it is
// read.
constexpr const char* kOpt = "OTHER_SETTINGS";
// Two of these values are described as also travelling as a byte, scaled by 255: a strength of 1
// is sent as 255 and 0.2 as 51. For FFB_MATHBEHAVIOR the order of steps matters: it is clamped
// first and truncated afterwards, so a value of 2.9 that lies within the bounds ends up as 2.
constexpr const char* kFfb = "FFB_SETTINGS";
// The rows do not repeat the range, because the section's own text gives one for all its real
// numbers, 0.000001 to 1. By that rule a configured 0 becomes 0.000001 and 1.5 becomes 1. As it is
// applied after every file is read, a value from an overlay falls under it too. The CLUTCH_SHAKER
// keys belong to OTHER_SETTINGS and are not covered by it.
constexpr const char* kClutch = "CLUTCH_FRICTIONPOINTFEEDBACK_SETTINGS";
// The axis limits are six separate rows, a bottom and a top for each of axes 0 to 2, so a change
// to their meaning has to be made six times.
constexpr const char* kMotion = "MOTION_SETTINGS";
// Five rows describe fifty keys, one row for each property and ten effects for each row:
// RUMBLE_EFFECT0_MININT is the first minimum intensity and RUMBLE_EFFECT9_MININT the last. The
// permitted numbers stand in the section's text, not in the rows.
constexpr const char* kRumble = "RUMBLE_EFFECTS";
// The body-tracking keys live here and not in a section of their own. MAX_INCLINATION works as a
// switch as well as a limit: at 0 the live parameter is not sent, above 0 it is sent scaled by
// 255, so 0.4 goes out as 102.
constexpr const char* kBike = "MOTORBIKE_SETTINGS";
// The rig's switch, RM_BIKE, is the beginning of this section's name and of another key, so names
// have to be compared whole, not by prefix.
constexpr const char* kRig = "RM_BIKE_SETTINGS";

// Each row gives four texts in a fixed order: section, key, range or form, description. A comma
// missing between two of them would join the texts and shift the rest one column to the left. Rows
// of one section stand together, and the sections follow the order of kSections. A key holding <n>
// or <j> is a pattern for a series, so looking up IP_3_TYPE by plain comparison finds nothing; the
// number has to be put back as <n> first. Defaults are not part of a row, apart from the few a
// description mentions.
const KeyDoc kKeys[] = {
    {kHw, "MODULE_NUMBER", "1 to 14, else the start fails", "Number of modules, numbered 0 to MODULE_NUMBER - 1."},

    {kIp, "IP_<n>", "a host's IPv4 address", "Address of module n. Absent: the start fails."},

    {kVp, "IP_<n>_TYPE", "",
     "Module type: a negative type is a FAKE module (declared, never contacted), 99 and above a VIRTUAL "
     "module, any other value a physical module type, which decides the frame layout."},
    {kVp, "IP_<n>_NAME", "", "Name of module n, shown by the information functions."},
    {kVp, "IP_<n>_PORT", "1 to 65535", "UDP port of a VIRTUAL module; read only for types 99 and above."},
    {kVp, "IP_<n>_BO", "list", "Digital outputs. Required (empty when none)."},
    {kVp, "IP_<n>_BI", "list", "Digital inputs. Required (empty when none)."},
    {kVp, "IP_<n>_AI", "list", "Analogue inputs with their calibration. Required (empty when none)."},
    {kVp, "IP_<n>_PWM", "list", "PWM outputs with their scale. Required (empty when none)."},
    {kVp, "IP_<n>_RELAY", "one name", "The relay output (channel 0). Required (empty when none)."},
    {kVp, "IP_<n>_CHAR", "one name", "The display text output (channel 0). Optional."},
    {kVp, "IP_<n>_INPUT_SIGNAL_BIN<j>", "j = 0 to 199",
     "VIRTUAL module: integer or bit input at position j. `VOID` or absent: none. Frames carry the "
     "positions up to the first gap."},
    {kVp, "IP_<n>_OUTPUT_SIGNAL_BIN<j>", "j = 0 to 199", "VIRTUAL module: integer or bit output at position j."},
    {kVp, "IP_<n>_INPUT_SIGNAL_FLOAT<j>", "j = 0 to 199", "VIRTUAL module: real-number input at position j."},
    {kVp, "IP_<n>_OUTPUT_SIGNAL_FLOAT<j>", "j = 0 to 199", "VIRTUAL module: real-number output at position j."},
    {kVp, "IP_<n>_OUTPUT_SIGNAL_CHAR<j>", "j = 0 to 199", "VIRTUAL module: text output at position j."},

    {kCal, "IP", "a host's IPv4 address, at most 14 characters",
     "Address of the calibrator tool (port 1512). An invalid address keeps the previous one, with a warning."},

    {kUsb, "SIGNAL<n>", "n = 0 to 99; see above",
     "One USB or keyboard mapping. Empty or `VOID`: none; numbers may have gaps. A malformed mapping fails "
     "the start."},
    {kUsb, "KEYBOARD_GEAR", "", "The gear comes from three keys."},
    {kUsb, "KEYBOARD_GEAR_SIGNALNAME", "", "Name of the gear signal in keyboard mode."},
    {kUsb, "KEY_FOR_GEARUP", "", "Virtual-key code of the gear-up key."},
    {kUsb, "KEY_FOR_GEARDOWN", "", "Virtual-key code of the gear-down key."},
    {kUsb, "KEY_FOR_GEARNEUTRAL", "", "Virtual-key code of the neutral key."},
    {kUsb, "USB_GEAR", "", "The gear comes from a USB shifter."},
    {kUsb, "USB_GEAR_TYPE", "0 or 1", "`0` plain shifter, `1` range and splitter box."},
    {kUsb, "USB_GEAR_SIGNALNAME", "", "Name of the gear signal in USB mode."},
    {kUsb, "GEAR_USB_ID", "", "Joystick number of the shifter."},
    {kUsb, "GEAR1", "1 to 32, else no button", "Button number of gear 1."},
    {kUsb, "GEAR2", "1 to 32, else no button", "Button number of gear 2."},
    {kUsb, "GEAR3", "1 to 32, else no button", "Button number of gear 3."},
    {kUsb, "GEAR4", "1 to 32, else no button", "Button number of gear 4."},
    {kUsb, "GEAR5", "1 to 32, else no button", "Button number of gear 5."},
    {kUsb, "GEAR6", "1 to 32, else no button", "Button number of gear 6."},
    {kUsb, "GEARR", "1 to 32, else no button", "Button number of reverse (the default 64 is no button)."},
    {kUsb, "GAMA_SIGNALNAME", "", "Range switch input of the USB box."},
    {kUsb, "SPLITTER_SIGNALNAME", "", "Splitter switch input of the USB box."},

    {kGear, "GEAR", "", "The gear comes from the two-axis lever."},
    {kGear, "GEAR_TYPE", "0 to 3", "Lever layout: lanes and gears of the two axes."},
    {kGear, "GEAR_NAME", "", "Name of the gear signal in lever mode."},
    {kGear, "GEARX_SIGNALNAME", "", "Analogue input of the lever's X axis."},
    {kGear, "GEARY_SIGNALNAME", "", "Analogue input of the lever's Y axis."},
    {kGear, "GEARX_NEUTRALZONE", "", "Width of each lane on X (a lane spans its centre plus and minus half of it)."},
    {kGear, "GEARY_NEUTRALZONE", "", "Width of the neutral band around the middle of Y."},
    {kGear, "GEARX_R", "", "X centre of the reverse lane."},
    {kGear, "GEARX_1", "", "X centre of the lane of gears 1 and 2."},
    {kGear, "GEARX_3", "", "X centre of the lane of gears 3 and 4."},
    {kGear, "GEARX_5", "", "X centre of the lane of gears 5 and 6."},
    {kGear, "GEARX_7", "", "X centre of the lane of gears 7 and 8."},
    {kGear, "LOCK_SYSTEM_ENABLED", "", "The gear lock is on."},
    {kGear, "LOCK_MODE", "0 or 1", "`0` the clutch unlocks, `1` the engine speed unlocks."},
    {kGear, "LOCK_SYSTEM_CLUTCH_SIGNALNAME", "", "Clutch input of the lock."},
    {kGear, "LOCK_SYSTEM_CLUTCH_VALUEFORACTIVATION", "", "Clutch value around which the lock opens and closes."},
    {kGear, "LOCK_SYSTEM_ACTIVATION_SIGNALNAME", "", "Output that drives the lock actuator."},
    {kGear, "LOCK_SYSTEM_ACTIVATION_VIRTUALSIGNALNAME", "",
     "Virtual signal by which the host forces the lock."},
    {kGear, "LOCK_SYSTEM_INVERTED", "", "The actuator's polarity is inverted."},
    {kGear, "LOCK_MODE_SIGNALNAME0", "", "First lock-mode input."},
    {kGear, "LOCK_MODE_SIGNALNAME1", "", "Second lock-mode input."},
    {kGear, "LOCK_LOCKED_SENSOR_SIGNALNAME", "", "Stored only."},
    {kGear, "RPM_VIRTUALSIGNALNAME", "", "Virtual signal the host writes the engine speed to."},
    {kGear, "RPM_GEARUP_UNLOCK_UP_RATIO", "", "Upper engine-speed bound of the window that unlocks a shift up."},
    {kGear, "RPM_GEARUP_UNLOCK_DOWN_RATIO", "", "Lower engine-speed bound of the window that unlocks a shift up."},
    {kGear, "RPM_GEARDOWN_UNLOCK_UP_RATIO", "", "Upper engine-speed bound of the window that unlocks a shift down."},
    {kGear, "RPM_GEARDOWN_UNLOCK_DOWN_RATIO", "",
     "Lower engine-speed bound of the window that unlocks a shift down."},
    {kGear, "GEAR_ENGAGED_VIRTUALSIGNALNAME", "", "Virtual signal: a gear is engaged."},
    {kGear, "GEAR_ENGAGED_ZONE", "", "Engaged zone at both ends of the lever's Y travel."},
    {kGear, "GEAR_GAMA_SIGNALNAME", "", "Hardware range switch."},
    {kGear, "GEAR_SPLITTER_SIGNALNAME", "", "Hardware splitter switch."},
    {kGear, "GEAR_SPLITTER_VIRTUALSIGNALNAME", "", "Virtual signal: the latched splitter."},
    {kGear, "GEAR_GAMA_VIRTUALSIGNALNAME", "", "Virtual signal: the latched range."},

    {kOpt, "DEBUG_MODE", "", "Debug lines in the log and their console echo. Forced on when the main file is missing."},
    {kOpt, "MONITOR_COM_ACTIVATED", "", "Stored only."},
    {kOpt, "MONITOR_COM_PORT", "", "Stored only."},
    {kOpt, "ZAZO_NAME", "", "The text getZAZOName_ZRNTelvo answers."},
    {kOpt, "COMM_DELAY", "", "Milliseconds between sending the frames and reading the answers."},
    {kOpt, "COMM_MODE", "", "`0` one module after the other (send, wait, receive); any other value sends "
                            "to every module, then receives every answer."},
    {kOpt, "FORCED_MODE", "", "The start succeeds even when modules do not answer the search."},
    {kOpt, "DEAD_ZONE_FOR_CALIBRATION", "", "Volts taken off each end of a range measured by analogue calibration."},
    {kOpt, "MIN_RANGE_FOR_CALIBRATION", "", "Smallest range, in volts, analogue calibration accepts."},
    {kOpt, "CALIBMODE_ACTIVATION_SIGNALNAME1", "",
     "First of the three signals that, held together, start the automatic calibration."},
    {kOpt, "CALIBMODE_ACTIVATION_SIGNALNAME2", "", "Second activation signal."},
    {kOpt, "CALIBMODE_ACTIVATION_SIGNALNAME3", "", "Third activation signal."},
    {kOpt, "USB_ENABLED", "", "USB joysticks are enumerated at start and polled every cycle."},
    {kOpt, "MIT_MODE", "", "Stored only."},
    {kOpt, "KEY_WITH_BUTTON", "", "An ignition key emulated by one button; KEY1 and KEY2 become virtual."},
    {kOpt, "KEY_WITH_BUTTON_SIGNALNAME", "", "The button of that emulation."},
    {kOpt, "CLUTCH_SHAKER", "", "The clutch vibrates near its friction point."},
    {kOpt, "CLUTCH_SHAKER_MIN", "", "Vibration only while the clutch is above this value."},
    {kOpt, "CLUTCH_SHAKER_MAX", "", "Vibration only while the clutch is below this value."},
    {kOpt, "CLUTCH_SHAKER_GAS", "", "Stored only."},
    {kOpt, "FANATEC_BRAKE_MOTOR", "", "Stored only."},
    {kOpt, "FANATEC_CLUTCH_MOTOR", "", "Which pedal rumble motor vibrates for the clutch."},
    {kOpt, "BRAKE_RETARDER", "", "Brake retarder stages RET1 to RET5, computed as virtual signals."},
    {kOpt, "BRAKE_RETARDER_WIDTH", "", "Width of the brake retarder's stages."},
    {kOpt, "BRAKE_RETARDER_SOUND", "", "The retarder plays brake_retarder.wav."},
    {kOpt, "KOLDRUM_LITE_HACK", "", "The RESET signal clears the machine controls."},
    {kOpt, "PARABOLIC_BRAKE", "", "The brake is shaped by a curve from BRAKE_SIGNALNAME into BRAKE_VIRTUALSIGNALNAME."},
    {kOpt, "BRAKE_SIGNALNAME", "", "The hardware brake input."},
    {kOpt, "BRAKE_VIRTUALSIGNALNAME", "", "Virtual signal: the shaped brake."},
    {kOpt, "RAFAGAS_BYPASS", "", "The derived reading of LUZLARGA (flash light)."},
    {kOpt, "HISTERESIS", "", "Width of the hysteresis filter of analogue inputs."},
    {kOpt, "NON_LINEAL_AI", "", "Non-linear analogue conversion."},
    {kOpt, "OFFSET_VOLTAGE", "", "Volts: lower end of the analogue conversion band."},
    {kOpt, "SPAN_VOLTAGE", "", "Volts: span of the analogue conversion band."},
    {kOpt, "GAS_BRAKE_COMBINED_PEDALS", "", "GAS and BRAKE are read from one combined pedal."},
    {kOpt, "GAS_BRAKE_COMBINED_PEDALS_SIGNALNAME", "", "The combined pedal's input."},
    {kOpt, "HACK_VESKAN", "", "The derived reading of GEARNEUTRAL."},
    {kOpt, "HACK_REZIZIV", "", "The derived reading of GEAR."},
    {kOpt, "CAT_STEERING_FORCE", "", "Gain of the steering feedback output."},
    {kOpt, "LOW_CPU_WAIT", "",
     "The cycle's waits sleep and busy-wait only their last 60 microseconds, instead of busy-waiting "
     "their last 10 ms: far less CPU, slightly later answers on a loaded machine. Where the system's "
     "timer wakes late, the wait learns by how much and spins that much longer, at most 1/32 of a "
     "wait beyond its first millisecond."},
    {kOpt, "HOST_TIMEOUT", "0: off",
     "Milliseconds without a write from the host (setValue, FFB_, MP_) after which the cabin is held safe."},
    {kOpt, "HOST_TIMEOUT_FFB_RAMP", "",
     "Milliseconds over which the steering force falls to 0 before it is switched off, when the cabin is held safe."},
    {kOpt, "HOST_TIMEOUT_MOTION_COMMAND", "0, 1, 2, 3 or 5; -1: none",
     "Command code sent to the motion platform when the cabin is held safe."},
    {kOpt, "HOST_TIMEOUT_SAFE_VALUES", "`NAME:value,...`",
     "What the outputs send while the cabin is held safe, as setValue would write them; outputs not listed send 0."},
    {kOpt, "USB_VANISHED_RELEASED", "", "A joystick that is lost reads released and centred instead of its last state."},
    {kOpt, "JOYSTICK<n>_DEVICE", "n = 0 to 5; `046d:c29b` with ` serial=...`, ` path=...` or ` name=...`",
     "Joystick n is the device of these USB ids wherever it is plugged; unset, the n-th joystick in plug order "
     "(`zrntelvo-check --devices` prints the lines)."},
    {kOpt, "DIAGNOSTICS_PORT", "1 to 65535; 0: off",
     "UDP port of the diagnostics channel: the running library publishes every cycle's values and the module "
     "figures to the viewers that subscribe there (`zrntelvo-monitor --attach`, docs/dashboard.md)."},
    {kOpt, "DIAGNOSTICS_ADDRESS", "dotted IPv4; `0.0.0.0`: every address of the PC",
     "The address the diagnostics channel listens on. The default reaches viewers on this PC only; another "
     "address lets viewers on the cabin network in, and those must give DIAGNOSTICS_TOKEN. A value that is "
     "not an address leaves the channel off (logged)."},
    {kOpt, "DIAGNOSTICS_TOKEN", "at most 64 characters; empty: viewers on this PC only",
     "What a viewer beyond this PC must give to subscribe (`zrntelvo-monitor --attach ... --token`). It must "
     "also confirm that it receives at its address before the channel sends it more than a short "
     "challenge, so a forged subscription gets nothing. Viewers on this PC need no token."},
    {kOpt, "MANETAS_FAKE", "", "The lever signals are simulated."},
    {kOpt, "CAT_STEERING_ACTIVATED", "", "Steering feedback; declares the virtual signal STEER_POS_ACT."},
    {kOpt, "CAT_STEERING_FEEDBACK_MODE", "", "`0` feedback output off, any other value on."},

    {kFfb, "FFB_STRONGNESS", "", "Strength of the steering force (also sent as a byte, value x 255)."},
    {kFfb, "FFB_SPEED", "", "Speed of the steering force (also sent as a byte, value x 255)."},
    {kFfb, "FFB_ENABLED", "", "The force-feedback section of the frames is sent."},
    {kFfb, "FFB_SMARTDEADZONE_ENABLED", "", "Declares the shaped wheel signal FFB_VIRTUALSIGNALNAME."},
    {kFfb, "FFB_SIGNALNAME", "", "The hardware wheel input."},
    {kFfb, "FFB_VIRTUALSIGNALNAME", "", "Virtual signal: the shaped wheel."},
    {kFfb, "FFB_VOLTAGERUN_FORCALIBRATION", "", "Volts the wheel travels during its calibration."},
    {kFfb, "FFB_MATHBEHAVIOR", "", "Speed transform, truncated to a whole number after clamping."},
    {kFfb, "FFB_MATHBEHAVIOR_MOD", "", "Multiplier of the speed transform."},
    {kFfb, "FFB_MATHBEHAVIOR_SUM", "", "Addend of the speed transform."},
    {kFfb, "ADAPTATIVE_WHEEL_SIGNAL_WITH_SPEED", "", "Stored only."},
    {kFfb, "ADAPTATIVE_WHEEL_SIGNAL_MULTIPLIER", "", "How much the speed shapes the wheel signal."},

    {kClutch, "ENABLED", "", "The friction-point feedback is on."},
    {kClutch, "FEEDBACK_BEGIN", "", "Clutch value where the feedback zone begins."},
    {kClutch, "FEEDBACK_FINISH", "", "Clutch value where the feedback zone ends."},
    {kClutch, "FEEDBACK_MAX_WIDTH", "", "Largest width of the zone."},
    {kClutch, "FEEDBACK_MININTENSITY", "", "Intensity at the zone's edges."},
    {kClutch, "FEEDBACK_MAXINTENSITY", "", "Intensity at the zone's middle."},
    {kClutch, "FEEDBACK_GASBLOCK_GASVALUE_FORMAXSENSATION", "", "Gas value at which the gas block is strongest."},
    {kClutch, "FEEDBACK_GASBLOCK_INTENSITY_MULTIPLIER", "", "Intensity multiplier of the gas block."},
    {kClutch, "FEEDBACK_SPEEDBLOCK_SPEEDVALUE_FORMAXSENSATION", "",
     "Speed value at which the speed block is strongest."},
    {kClutch, "FEEDBACK_SPEEDBLOCK_INTENSITY_MULTIPLIER", "", "Intensity multiplier of the speed block."},
    {kClutch, "FEEDBACK_INTENSITY_MULTIPLIER", "", "Overall intensity multiplier."},
    {kClutch, "CLUTCH_SIGNALNAME", "", "The clutch input."},
    {kClutch, "GAS_SIGNALNAME", "", "The gas input."},
    {kClutch, "CLUTCH_FEEDBACK_SIGNALNAME", "",
     "The output the feedback drives; the host cannot write it."},

    {kMotion, "PERMUTED_AXIS_XY", "", "X and Y axes swapped."},
    {kMotion, "X_AXIS_INVERTED", "", "X axis inverted."},
    {kMotion, "Y_AXIS_INVERTED", "", "Y axis inverted."},
    {kMotion, "OPTIMIZATION_TYPE", "", "Optimisation of the platform's movement."},
    {kMotion, "MOTION_TYPE", "", "Kind of movement."},
    {kMotion, "BASE_SPEED", "", "Base speed."},
    {kMotion, "BASE_PAR_FRONTAL", "", "Frontal base parameter."},
    {kMotion, "BASE_PAR_LATERAL", "", "Lateral base parameter."},
    {kMotion, "BASE_ACCELERATION_CURVE", "", "Base acceleration curve."},
    {kMotion, "AXIS0_LIMIT_BOTTOM", "", "Bottom limit of axis 0."},
    {kMotion, "AXIS1_LIMIT_BOTTOM", "", "Bottom limit of axis 1."},
    {kMotion, "AXIS2_LIMIT_BOTTOM", "", "Bottom limit of axis 2."},
    {kMotion, "AXIS0_LIMIT_TOP", "", "Top limit of axis 0."},
    {kMotion, "AXIS1_LIMIT_TOP", "", "Top limit of axis 1."},
    {kMotion, "AXIS2_LIMIT_TOP", "", "Top limit of axis 2."},
    {kMotion, "Z_AXIS_IGNORED", "", "The Z axis is ignored."},

    {kRumble, "RUMBLE_EFFECT<n>_MININT", "", "Effect n: minimum intensity."},
    {kRumble, "RUMBLE_EFFECT<n>_MAXINT", "", "Effect n: maximum intensity."},
    {kRumble, "RUMBLE_EFFECT<n>_MINFREQ", "", "Effect n: minimum frequency."},
    {kRumble, "RUMBLE_EFFECT<n>_MAXFREQ", "", "Effect n: maximum frequency."},
    {kRumble, "RUMBLE_EFFECT<n>_TYPE", "", "Effect n: type."},

    {kBike, "MAX_INCLINATION", "",
     "Largest inclination; above 0 it is sent as the first live parameter of the motion frame (value x 255)."},
    {kBike, "INCLINATION_FORCE_FOR_STEERING", "", "Stored only."},
    {kBike, "REARBRAKE_ARTIFICIALDRIFT", "", "Stored only."},
    {kBike, "DELTA_SEATCALIBRATION", "", "Margin of the seat-weight calibration."},
    {kBike, "DELTA_FORSTEEROFFSET", "", "Stored only."},
    {kBike, "KINECT_MODE_MOTORBIKE", "",
     "Body-tracking input; declares RWEIGHT, LWEIGHT and the KINECT_ virtual signals."},
    {kBike, "KINECT_MODE_TYPE", "", "Stored only."},
    {kBike, "KINECT_PORT", "", "UDP port of the body-tracking datagrams."},

    {kRig, "RM_BIKE", "", "The motorbike rig is present: its frames, steering offset and steering reading."},
    {kRig, "RM_BIKE_DESVIATION", "", "Offset added to the rig's dynamic parameters."},
    {kRig, "RM_STEERING_DESVIATION", "", "Steering offset of the rig."},
    {kRig, "RM_STEER_SIGNALNAME", "", "Steering signal of the rig."},
    {kRig, "RM_RESETBUTTON_SIGNALNAME", "", "Reset button of the rig."},
};

}  // namespace

// Hands out the section table itself, not a copy: the caller must not free it and may keep the
// pointer for the whole run. The count is written without a check, so a valid address is required.
// It comes from the array's size and follows when a row is added. It includes the general text at
// the front, so 13 named sections give 14, with indexes 0 to 13; code that wants only real INI
// sections has to leave out that first row.
const SectionDoc* sectionDocs(std::size_t* count) noexcept {
  *count = sizeof kSections / sizeof kSections[0];
  // The array turns into a pointer to its first row here and loses its length, which is why the
  // count goes out separately. There is no end marker in the table, so a loop has to stop at the
  // count.
  return kSections;
}

// Works like sectionDocs, with the same need for a valid count address and the same lifetime of
// the result. The count is one of rows, not of keys a file can hold, since a single pattern row
// may stand for many. To list the keys of a section, walk all rows and pick those whose section
// text equals the name from sectionDocs; the general text at the front of that table has no rows
// of its own.
const KeyDoc* keyDocs(std::size_t* count) noexcept {
  *count = sizeof kKeys / sizeof kKeys[0];
  // Rows come back in table order, by section and not alphabetically, so a binary search by key
  // name would miss entries; a lookup has to scan.
  return kKeys;
}

}  // namespace zrn
