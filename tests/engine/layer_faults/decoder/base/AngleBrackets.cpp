// The base layer reaching up to simd/ through a bracketed include.
#include <simd/Score.h>
