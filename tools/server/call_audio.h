// The audio of a call as a file holds it: raw 16-bit 8 kHz mono PCM, or a WAV file of that kind,
// whose samples are taken without the header; the caller's client and the offline scorer read it.
#pragma once

#include <vector>

// The bytes of the file's 16-bit samples; false after one line, "TOOL: ...", naming the file and
// saying what it is when it cannot be read or is a WAV file of another rate, channel count or coding.
bool readCallAudio(const char* tool, const char* path, std::vector<char>& pcm);
