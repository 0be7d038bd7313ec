// The base layer reaching up to simd/ through a path relative to its own folder.
#include "../simd/Score.h"
