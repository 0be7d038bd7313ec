// Paths of the demo post-processing resources that the build compiles.
#pragma once

#include <string>

const std::string kDemoDir = POSTPROC_DEMO_DIR;
const std::string kTagging = kDemoDir + "/tagging.release.bin";
const std::string kChunking = kDemoDir + "/chunking.release.bin";
const std::string kUserDic = kDemoDir + "/user_dic.txt";
