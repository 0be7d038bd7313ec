// The files a corpus_make command writes: all removed again unless the command keeps them, so
// that a failure leaves no half data set behind; missing folders are made.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

// Makes a folder and the folders above it when they are missing; false after one line naming it.
bool makeFolder(const std::string& dir);

// The files a command writes; unless the command keeps them at its end, they are all removed
// again, so that a failure leaves no half data set and no stray audio behind (a device or a
// link named as output stays).
class Outputs {
 public:
  struct File {
    std::string path;
    FILE* fp;
  };
  ~Outputs();
  // Opens a file for writing in a folder made when missing; null after one line naming it.
  File* create(const std::string& path);
  static bool write(File* f, const void* data, size_t bytes);
  static bool close(File* f);
  // Closes every file still open; false after naming the first that could not be written.
  bool closeAll();
  void keep() { kept_ = true; }

 private:
  std::deque<File> files_;  // a deque, so that the File pointers handed out stay valid
  bool kept_ = false;
};

// One file of 16-bit samples, closed at once.
bool writeAudio(Outputs* outputs, const std::string& path, const std::vector<short>& audio);
