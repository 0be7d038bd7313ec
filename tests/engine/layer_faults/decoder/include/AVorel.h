// A public header the decoder's LAYERS ranks with classic/, though its function has moved to
// simd/.
#pragma once

int rescoreFrame(int frame);
