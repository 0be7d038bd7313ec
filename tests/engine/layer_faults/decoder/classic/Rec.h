// The fixture's classic recogniser, a peer of simd/.
#pragma once
