// Test helpers: small CRF models written to temporary files from their text
// description, and text read back from files.
#pragma once

#include <string>

#include "crf_model_source.h"

// A fresh path under the test temporary directory, named after name.
std::string tempPath(const std::string& name);
// Writes the text description to a temporary file, compiles it and returns the model path.
std::string writeModel(const std::string& name, const std::string& description);
std::string writeText(const std::string& name, const std::string& text);
std::string readFileBytes(const std::string& path);
