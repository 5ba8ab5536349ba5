// explode.cpp -- the state of the explode decoder.  The decoder itself is a
// template over the Io type (explode_impl.h).

#include "codecs/codecs.h"

void ExplodeState::reset() { *this = ExplodeState{}; }
