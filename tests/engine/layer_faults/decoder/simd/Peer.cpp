// The SIMD recogniser reaching into its peer, the classic one.
#  include "classic/Rec.h"
