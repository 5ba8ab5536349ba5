// codec_results.h -- how the unit tests show the decoders' results: by
// name ("InflateResult::BadData") in the messages of failed expectations.
#pragma once

#include <ostream>

#include "codecs/codecs.h"

// GoogleTest finds these beside the enums (in the global namespace).
inline void PrintTo(HuffResult result, std::ostream* os) { *os << result_name(result); }
inline void PrintTo(InflateResult result, std::ostream* os) { *os << result_name(result); }
inline void PrintTo(ExplodeResult result, std::ostream* os) { *os << result_name(result); }
inline void PrintTo(UnshrinkResult result, std::ostream* os) { *os << result_name(result); }
