// The base layer reaching up to simd/ through the public header that declares its code.
#include "Vorel.h"
