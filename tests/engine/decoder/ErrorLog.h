// Test helper: installs an error procedure that keeps every reported code and text, and a
// temporary file that is removed at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/Error.h"

struct ErrorLog : ::testing::Test {
  struct Report {
    int code;
    std::string text;
  };
  static std::vector<Report>& reports() {
    static std::vector<Report> all;
    return all;
  }
  static void keep(int code, const char* text) { reports().push_back({code, text}); }

  void SetUp() override {
    reports().clear();
    setErrorHandleProc(keep);
  }
  void TearDown() override {
    setErrorHandleProc(nullptr);
    for (auto& path : paths) remove(path.c_str());
  }

  bool reported(int code, const std::string& text) const {
    for (auto& r : reports())
      if (r.code == code && r.text == text) return true;
    return false;
  }

  // A fresh file path under the temporary folder, unique across tests run in parallel.
  std::string tempPath(const char* name) {
    std::string path = ::testing::TempDir() + "dec_" + std::to_string(getpid()) + "_" +
                       std::to_string(paths.size()) + "_" + name;
    paths.push_back(path);
    return path;
  }

  std::vector<std::string> paths;
};
