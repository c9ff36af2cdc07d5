// Every fault the loader reports, each with a stable code (core/findings.h): the loader
// notes one where it logs its line, or where it fails without a line of its own.
#pragma once
#include <cstddef>
#include <string_view>

#include "core/findings.h"

namespace zrn {

enum class Fault : int {
  kFileMissing,
  kFileNotRegular,
  kFileTooLarge,
  kPathTooLong,
  kModuleCountRange,
  kKeyMissing,
  kAddressInvalid,
  kModuleNameCut,
  kPortRange,
  kListMissing,
  kListTooLong,
  kNameTooLong,
  kSignalDuplicate,
  kSignalLimit,
  kChannelLimit,
  kFieldMissing,
  kDigitalValueInvalid,
  kAnalogueMinRange,
  kAnalogueMaxRange,
  kAnalogueMinAboveMax,
  kAnalogueDeadzoneRange,
  kAnalogueCenterRange,
  kAnalogueBehaviourInvalid,
  kPwmFactorRange,
  kVoidReserved,
  kMappingInvalid,
  kSettingNameTooLong,
  kTextCut,
  kJoystickDeviceInvalid,
  kCalibratorAddressInvalid,
  kSafeValueForm,
  kSafeValueUnknown,
  kSafeMotionCommand,
  kVirtualNameless,
  kDeclaredVirtualIgnored,
  kEngineOnImplicit,
  kCount
};

const FindingKind& faultKind(Fault f) noexcept;
// "at most N characters", for the allowed text of a limit the cabin's records set.
const char* atMostCharacters(std::size_t n) noexcept;

// noteFinding for the loader's faults.
inline void found(Fault f, std::string_view value = {}, const char* allowed = nullptr,
                  std::string_view subject = {}) noexcept {
  noteFinding(faultKind(f), value, allowed, subject);
}

}  // namespace zrn
