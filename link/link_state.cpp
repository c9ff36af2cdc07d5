/*
 * Defines the two global objects that hold the link layer's state.
 */
#include "link/link_state.h"

namespace zrn {

LinkCabin linkCabin;
LinkProcess linkProcess;

}  // namespace zrn
