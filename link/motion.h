// Motion-platform parameter and feedback blocks: the records are in core/blocks.h; the
// motion channel (motion_channel.h) and the frames encode and decode them.
#pragma once

#include "core/blocks.h"
