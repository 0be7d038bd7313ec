// The base layer calling up into simd/ without any include, through its own declaration.
int scoreFrame(int frame);

int scoreBase(int frame) { return scoreFrame(frame); }
