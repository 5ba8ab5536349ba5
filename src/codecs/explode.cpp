// explode.cpp -- the state of the explode decoder.  The decoder itself is a
// template over the Io policy (explode_impl.h).

#include "codecs/codecs.h"

ExplodeState explode_state;

void ExplodeState::reset() { *this = ExplodeState{}; }
