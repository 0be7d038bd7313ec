// The fixture's interface to its SIMD recogniser, whose code lies in simd/ as the decoder's
// LAYERS says.
#pragma once

int scoreFrame(int frame);
