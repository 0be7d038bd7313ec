// What the decoder uses of the DNN toolkit: the scorer interface.
#pragma once

#include "libvoreldnn2.h"
