#include "crf_test_models.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

std::string tempPath(const std::string& name)
{
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/postproc_test_" + std::to_string(getpid()) + "_" + name;
}

std::string writeText(const std::string& name, const std::string& text)
{
    std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string writeModel(const std::string& name, const std::string& description)
{
    std::string sourcePath = writeText(name + ".txt", description);
    std::string modelPath = tempPath(name + ".bin");
    CrfSource source;
    EXPECT_EQ(readCrfSource(sourcePath.c_str(), source), 0);
    EXPECT_EQ(saveCrfModel(source, modelPath.c_str()), 0);
    unlink(sourcePath.c_str());
    return modelPath;
}

std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
