// The MP_ operations of the motion-platform channel.
#pragma once

namespace zrn {

void mpUpdateRumble(int effect, float frequency, float intensity) noexcept;
void mpPlayRumble(int index, float level) noexcept;
void mpStopRumble() noexcept;
float mpGetParameter(int index) noexcept;
void mpUpdateLiveParameter(int position, float value) noexcept;
void mpUpdateDynamicParameters(float a, float b, float c, float d, float e) noexcept;
void mpUpdateDynamicParameters2(float a, float b, float c, float d, float e, float f, float g) noexcept;
void mpSendCommand(int code) noexcept;
// The same command from the communication thread, inside a cycle (the host watchdog).
void sendMotionCommandFromCycle(int code) noexcept;
// Communication thread, between two exchanges: sends the command a host thread handed over.
void sendHandedMotionCommand() noexcept;
void updateMotionParameters(int optimisation, int motionType, float speed, float accelerationCurve,
                            float frontal, float lateral) noexcept;
// Host threads handing a command over or waiting for their turn (diagnostics).
int motionCommandsQueued() noexcept;

}  // namespace zrn
