// Public interface of the audio front end: 16-bit PCM in, 10 ms feature frames and
// end-point detection status out, configured by option keys and option files.
#pragma once

typedef void LFrontEnd;

// Status bits of a step: the OR of the bits of every frame it processed.
enum FSTATUS { noise = 0, detecting = 1, detected = 2, reset = 4, onset = 8, offset = 16, timeout = 32, restart = 64 };

// flags bit 0: 8 kHz (else 16 kHz); bit 1: 40 log-mel energies instead of 13 cepstra.
LFrontEnd* createLFrontEndExt(int flags);
LFrontEnd* createLFrontEnd();
int readOptionLFrontEnd(LFrontEnd* fe, const char* path);
// An option file checked before a model that holds it is used, with nothing written on the error
// stream: the output width (FRONTEND_OUTDIM) of a front end created with flags and set up from
// path, or -1 with why in fault (at most size bytes): the file cannot be opened or read to its
// end ("cannot read the file: Is a directory"), the first line the front end refuses ("line 11:
// CMS_INPUTDIM = 0 is refused", key and value as written), or a stage whose input width does not
// fit the stage before it.
int checkOptionFileLFrontEnd(int flags, const char* path, char* fault, int size);
// An option file's text (length bytes, read once: a model's options are read when it loads, and
// every front end of its calls is set up from that text, whatever becomes of the file), checked
// as checkOptionFileLFrontEnd checks the file.
int checkOptionTextLFrontEnd(int flags, const char* text, int length, char* fault, int size);
// Sets fe up from such a text, every line taken as the check takes it: 0, or -1 with the first
// line the front end refuses in fault (a file an option names, such as LDA_TRANSFORM_FILE, is
// still read when its line is).
int readOptionTextLFrontEnd(LFrontEnd* fe, const char* text, int length, char* fault, int size);
int setOptionLFrontEnd(LFrontEnd* fe, const char* key, const char* value);
// Writes the value into text, at most size bytes with the terminating zero; -1 for an
// unknown key or a value that does not fit.
int getOptionLFrontEnd(LFrontEnd* fe, const char* key, char* text, int size);
// Prints every option with its value; a null handle lists the defaults.
void getAllOptionsLFrontEnd(LFrontEnd* fe);
int resetLFrontEnd(LFrontEnd* fe);
int resetLFrontEndExt(LFrontEnd* fe, int nFrames);
// "FRONTEND_OUTDIM" (known after the first reset) or "FRONTEND_LENFRAME".
int getIntValueLFrontEnd(LFrontEnd* fe, const char* name, int* value);
// pcm null = end of input. Writes *nOut floats to out; returns FSTATUS bits or -1.
int stepFrameLFrontEnd(LFrontEnd* fe, int nSamples, short* pcm, int* nOut, float* out);
int stepFrameLFrontEndExt(LFrontEnd* fe, int nSamples, short* pcm, int* nOut, float* out);
// The most floats the next step of nSamples samples can write: size its output by it. At the
// onset of speech the detector releases up to a second of held-back frames in one step.
// -1 before a successful reset.
long getLStepOutputBound(LFrontEnd* fe, int nSamples);
void closeLFrontEnd(LFrontEnd* fe);

int getLFeatureLength(LFrontEnd* fe);
float* getLFeatureBuffer(LFrontEnd* fe);
int getLFeature(LFrontEnd* fe, float* dst, int max);
// A new array (release with free) of the kind's features; null with *n = 0 when empty.
float* copyLFeatureVector(LFrontEnd* fe, int kind, int* n);

int getLInputSignalLength(LFrontEnd* fe);
int getLInputSignalExt(LFrontEnd* fe, short* dst, int max);
short* getLInputSignalBuffer(LFrontEnd* fe, int* n);
int getLDetectedSignalLength(LFrontEnd* fe);
int getLDetectedSignalExt(LFrontEnd* fe, short* dst, int max);
short* getLDetectedSignal(LFrontEnd* fe, int* n);
short* getLDetectedSignalBuffer(LFrontEnd* fe, int* n);
int getLLastInputSignal(LFrontEnd* fe, int nSamples, short* dst);
int getLSpeechInterval(LFrontEnd* fe, int* start, int* end);
int getLSpeechIntervalExt(LFrontEnd* fe, int* start, int* end, int adjust);
int getLFrameEnergy(LFrontEnd* fe);
const char* getLFrontEndVersion();
