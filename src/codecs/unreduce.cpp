// unreduce.cpp -- the state of the unreduce decoder.  The decoder itself is
// a template over the Io policy (unreduce_impl.h).

#include "codecs/codecs.h"

UnreduceState unreduce_state;

void UnreduceState::reset() { *this = UnreduceState{}; }
