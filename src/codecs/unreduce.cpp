// unreduce.cpp -- the state of the unreduce decoder.  The decoder itself is
// a template over the Io type (unreduce_impl.h).

#include "codecs/codecs.h"

void UnreduceState::reset() { *this = UnreduceState{}; }
