#include "link/motion_channel.h"
// PLACEHOLDER: replaced by the motion platform channel.
namespace zrn {
void mpUpdateRumble(int, float, float) noexcept {}
void mpPlayRumble(int, float) noexcept {}
void mpStopRumble() noexcept {}
float mpGetParameter(int) noexcept { return 0; }
void mpUpdateLiveParameter(int, float) noexcept {}
void mpUpdateDynamicParameters(float, float, float, float, float) noexcept {}
void mpUpdateDynamicParameters2(float, float, float, float, float, float, float) noexcept {}
void mpSendCommand(int) noexcept {}
void updateMotionParameters(int, int, float, float, float, float) noexcept {}
}
