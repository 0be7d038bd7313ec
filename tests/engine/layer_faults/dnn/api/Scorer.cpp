// The run-time side reaching into training, its peer.
#include "train/Step.h"
